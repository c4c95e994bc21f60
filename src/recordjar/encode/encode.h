// Encoders of record jar field values: typed values to the bytes stored in a record.
// Pure; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace veskar::recordjar::encode {

// The delimiter every writer uses between a name and its value.
inline constexpr char32_t kArrow = U'\u2192';

std::string Keyword(std::string_view s);
std::string KeywordList(std::span<const std::string> list);
std::string PairList(const std::map<std::string, std::string>& pairs, char32_t delimiter = kArrow);
std::string StringList(std::span<const std::string> list);
std::string KeyedStringList(const std::map<std::string, std::string>& pairs,
                            char32_t delimiter = kArrow);
std::string Bytes(std::string_view data);
std::string String(std::string_view s);
std::string Duration(std::chrono::nanoseconds d);
std::string DateTime(std::chrono::sys_seconds t);
std::string Boolean(bool b);
std::string Integer(int64_t i);

}  // namespace veskar::recordjar::encode
