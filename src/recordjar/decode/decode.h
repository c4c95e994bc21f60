// Decoders of record jar field values. They never fail: a bad value is logged and a
// default returned. Pure; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace veskar::recordjar::decode {

std::string Keyword(std::string_view data);
std::vector<std::string> KeywordList(std::string_view data);
std::map<std::string, std::string> PairList(std::string_view data);
std::vector<std::string> StringList(std::string_view data);
std::map<std::string, std::string> KeyedStringList(std::string_view data);
std::string Bytes(std::string_view data);
std::string String(std::string_view data);
std::chrono::nanoseconds Duration(std::string_view data);
std::chrono::sys_seconds DateTime(std::string_view data);
bool Boolean(std::string_view data);
int64_t Integer(std::string_view data);
// True for a character that separates a name from its value in pair lists.
bool IsSeparator(char32_t c);

}  // namespace veskar::recordjar::decode
