// Decoders of record jar field values. They never fail: a bad value is logged and a
// default returned. Pure; safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskar::recordjar::decode {

// Separates the items of string lists and keyed string lists.
inline constexpr char kListSeparator = ':';

// Every white-space character dropped, every other character upper-cased.
std::string Keyword(std::string_view data);
// The white-space separated words as keywords, later duplicates dropped, sorted.
std::vector<std::string> KeywordList(std::string_view data);
// White-space separated "name→value" words (any separator character; a leading "!"
// belongs to the name), both parts as keywords. Words with no name are skipped; the
// first of a repeated name wins.
std::map<std::string, std::string> PairList(std::string_view data);
// The items between ":" separators, trimmed, empty items dropped, order kept.
std::vector<std::string> StringList(std::string_view data);
// Items between ":" separators, each "name→text": the name as a keyword, the text
// trimmed with its case and inner spacing kept. Items with no name, or a repeated one,
// are skipped.
std::map<std::string, std::string> KeyedStringList(std::string_view data);
// A copy with white space other than line feed trimmed from both ends.
std::string Bytes(std::string_view data);
// The text with white space trimmed from both ends.
std::string String(std::string_view data);
// A duration such as "1h30m" or "90s", white space ignored and letters of any case,
// rounded to the nearest whole second (halves away from zero). A bad value is logged
// and gives zero.
std::chrono::nanoseconds Duration(std::string_view data);
// An RFC 1123 time with a numeric zone ("Mon, 02 Jan 2006 15:04:05 -0700") or a zone
// name ("... 15:04:05 PST"), in UTC. A zone name whose offset is not known here (any
// other abbreviation of three to five capitals) is taken as universal time. A bad value is logged
// and gives the current time; either way the result is truncated to whole seconds.
std::chrono::sys_seconds DateTime(std::string_view data);
// Empty or 1 t T TRUE true True give true; 0 f F FALSE false False give false; any other
// value is logged and gives false.
bool Boolean(std::string_view data);
// An optional sign and decimal digits, nothing else (not even white space). A bad value
// is logged and gives 0; one outside the 64-bit range is logged and gives the nearest
// limit.
int64_t Integer(std::string_view data);

// True for a character that separates a name from its value in pair lists: anything but
// "-", "_", a Unicode digit, a Unicode letter or Unicode white space.
bool IsSeparator(char32_t c);
// The byte position of the first separator character of data at or after from, and its
// length in bytes; (data.size(), 0) when there is none. Malformed UTF-8 bytes read as
// U+FFFD, which is a separator of one byte.
std::pair<size_t, size_t> IndexSeparator(std::string_view data, size_t from = 0);

// Parsers behind Duration and DateTime, without the rounding, the default and the log
// line; nullopt when the text is not of that form.
// Duration syntax: an optional sign, then one or more decimal numbers, each with an
// optional fraction and a unit (ns, us, µs, μs, ms, s, m, h); "0" alone is zero.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view s);
std::optional<std::chrono::sys_seconds> ParseDateTime(std::string_view s);

}  // namespace veskar::recordjar::decode
