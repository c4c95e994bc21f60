#include "recordjar/encode/encode.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "recordjar/decode/decode.h"
#include "text/text.h"

namespace veskar::recordjar::encode {
namespace {

// Items after the first of a string list start a line beginning ": ", which the writer
// puts under the field's colon and the reader joins back with a space.
constexpr std::string_view kItemJoiner = "\n: ";

std::string Join(const std::vector<std::string>& items, std::string_view joiner) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(joiner);
    out.append(items[i]);
  }
  return out;
}

std::string Delimiter(char32_t delimiter) {
  std::string out;
  text::AppendRune(&out, delimiter);
  return out;
}

// Name, delimiter and value for each entry with a name, sorted and joined.
template <class ValueFn>
std::string Pairs(const std::map<std::string, std::string>& pairs, char32_t delimiter,
                  ValueFn value_of, std::string_view joiner) {
  std::string delim = Delimiter(delimiter);
  std::vector<std::string> items;
  items.reserve(pairs.size());
  for (const auto& [key, value] : pairs) {
    std::string item = Keyword(key);
    if (item.empty()) continue;
    std::string v = value_of(value);
    if (!v.empty()) {
      item += delim;
      item += v;
    }
    items.push_back(std::move(item));
  }
  std::sort(items.begin(), items.end());
  return Join(items, joiner);
}

// Year, month and day of a count of days since 1970-01-01, for any 64-bit count of
// seconds (the standard calendar types cover only years -32767 to 32767).
struct Civil {
  int64_t year;
  unsigned month, day;
};
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// A keyword is written in the form it is read in.
std::string Keyword(std::string_view s) { return decode::Keyword(s); }

std::string KeywordList(std::span<const std::string> list) {
  std::set<std::string> keywords;
  for (const std::string& s : list) {
    std::string k = Keyword(s);
    if (!k.empty()) keywords.insert(std::move(k));
  }
  return Join(std::vector<std::string>(keywords.begin(), keywords.end()), " ");
}

std::string PairList(const std::map<std::string, std::string>& pairs, char32_t delimiter) {
  return Pairs(
      pairs, delimiter, [](const std::string& v) { return Keyword(v); }, " ");
}

std::string StringList(std::span<const std::string> list) {
  std::vector<std::string> items;
  items.reserve(list.size());
  for (const std::string& s : list) items.emplace_back(text::TrimSpace(s));
  return Join(items, kItemJoiner);
}

std::string KeyedStringList(const std::map<std::string, std::string>& pairs, char32_t delimiter) {
  return Pairs(
      pairs, delimiter, [](const std::string& v) { return std::string(text::TrimSpace(v)); },
      kItemJoiner);
}

std::string Bytes(std::string_view data) {
  return std::string(text::TrimFunc(data, text::IsSpaceNotLF));
}

std::string String(std::string_view s) { return std::string(text::TrimSpace(s)); }

std::string Duration(std::chrono::nanoseconds d) {
  // Whole seconds, halves away from zero; as in decode::Duration a value that rounds
  // past the range of a duration stays at the last whole second inside it, so that what
  // is written can always be read back.
  constexpr int64_t kSecond = 1000 * 1000 * 1000;
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / kSecond;
  int64_t ns = d.count();
  int64_t secs = ns / kSecond;
  int64_t rem = ns % kSecond;
  if (rem >= kSecond / 2 && secs < kMaxSeconds) ++secs;
  if (rem <= -kSecond / 2 && secs > -kMaxSeconds) --secs;
  std::string out;
  // The magnitude of a count of seconds always fits: it is at most about 9.3e9.
  uint64_t mag = secs < 0 ? static_cast<uint64_t>(-secs) : static_cast<uint64_t>(secs);
  if (secs < 0) out.push_back('-');
  uint64_t h = mag / 3600, m = mag / 60 % 60, s = mag % 60;
  if (h > 0) {
    out += fmt::format("{}h{}m{}s", h, m, s);
  } else if (m > 0) {
    out += fmt::format("{}m{}s", m, s);
  } else {
    out += fmt::format("{}s", s);
  }
  // 1h30m0s is written 1h30m, 2h0m0s 2h, 1h0m5s 1h5s.
  if (size_t p = out.find("m0s"); p != std::string::npos) out.replace(p, 3, "m");
  if (size_t p = out.find("h0m"); p != std::string::npos) out.replace(p, 3, "h");
  return out;
}

std::string DateTime(std::chrono::sys_seconds t) {
  static constexpr std::array<std::string_view, 7> kWeekdays = {"Thu", "Fri", "Sat", "Sun",
                                                                "Mon", "Tue", "Wed"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t secs = t.time_since_epoch().count();
  int64_t days = FloorDiv(secs, 86400);
  // The remainder, not secs - days * 86400, which overflows at the far ends.
  int64_t in_day = secs % 86400;
  if (in_day < 0) in_day += 86400;
  Civil c = CivilFromDays(days);
  // 1970-01-01 was a Thursday.
  int64_t weekday = days % 7;
  if (weekday < 0) weekday += 7;
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} +0000", kWeekdays[weekday], c.day,
                     kMonths[c.month - 1], c.year, in_day / 3600, in_day / 60 % 60, in_day % 60);
}

std::string Boolean(bool b) { return b ? "TRUE" : "FALSE"; }

std::string Integer(int64_t i) { return fmt::format("{}", i); }

}  // namespace veskar::recordjar::encode
