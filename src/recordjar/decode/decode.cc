#include "recordjar/decode/decode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <set>

#include <fmt/chrono.h>
#include <utf8proc.h>

#include "log/log.h"
#include "text/text.h"

namespace veskar::recordjar::decode {
namespace {

// The items of data between list separators.
std::vector<std::string_view> Items(std::string_view data) {
  std::vector<std::string_view> items;
  size_t start = 0;
  for (;;) {
    size_t sep = data.find(kListSeparator, start);
    if (sep == std::string_view::npos) break;
    items.push_back(data.substr(start, sep - start));
    start = sep + 1;
  }
  // The tail is pushed even when it is empty, so n separators give n + 1 items and empty data
  // gives one empty item. Callers must drop blanks themselves. The views point into data and are
  // valid only as long as it is.
  items.push_back(data.substr(start));
  return items;
}

// Category Nd covers the decimal digits of every script, so an Arabic-Indic digit counts here,
// unlike in Digits, which takes ASCII only.
bool IsDigit(char32_t c) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ND;
}

// Combining marks are in none of these categories. An accent stored as its own code point after a
// letter is therefore a separator to IsSeparator, while the precomposed letter is not.
bool IsLetter(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

// The time printed as in the default's log line: 2006-01-02 15:04:05 +0000 UTC.
std::string LogTime(std::chrono::sys_seconds t) {
  return fmt::format("{:%Y-%m-%d %H:%M:%S} +0000 UTC",
                     fmt::gmtime(std::chrono::system_clock::to_time_t(t)));
}

// Reads exactly n ASCII digits of s at *pos.
bool Digits(std::string_view s, size_t* pos, size_t n, int* value) {
  // Needs *pos <= s.size(), or the unsigned subtraction wraps. On failure neither *pos nor *value
  // is changed.
  if (s.size() - *pos < n) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[*pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *pos += n;
  *value = v;
  return true;
}

// Like Digits, it moves *pos only on a match, and only past bytes that exist, so *pos never passes
// the end and the substr call cannot throw.
bool Literal(std::string_view s, size_t* pos, std::string_view lit) {
  if (s.substr(*pos).starts_with(lit)) {
    *pos += lit.size();
    return true;
  }
  return false;
}

// Index of the three-letter name at *pos in names (ASCII letters of either case).
template <size_t N>
bool Name(std::string_view s, size_t* pos, const std::array<std::string_view, N>& names,
          int* index) {
  if (s.size() - *pos < 3) return false;
  for (size_t i = 0; i < N; ++i) {
    bool same = true;
    for (size_t j = 0; j < 3; ++j) {
      // The cast to unsigned char is required because tolower is undefined for negative values,
      // which bytes above 0x7F have where char is signed.
      if (std::tolower(static_cast<unsigned char>(s[*pos + j])) !=
          std::tolower(static_cast<unsigned char>(names[i][j]))) {
        same = false;
      }
    }
    if (same) {
      *pos += 3;
      *index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

constexpr std::array<std::string_view, 7> kWeekdays = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};
// The order matters: ParseLocal adds 1 to the index found here to get the month number.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Zone names with a known offset: universal time and the North American zones that
// RFC 822 names, plus Alaska and Hawaii. Any other abbreviation is still a zone name
// (see ZoneAbbreviation) and reads as universal time: many are ambiguous around the
// world ("IST"), and refusing them would replace a stored time by the current one.
struct Zone {
  std::string_view name;
  int offset_minutes;
};
// Offsets are minutes east of universal time, so ParseDateTime subtracts them. "UT" and "Z" must
// be listed because ZoneAbbreviation refuses names shorter than three letters.
constexpr std::array<Zone, 16> kZones = {{
    {"UTC", 0},
    {"GMT", 0},
    {"UT", 0},
    {"Z", 0},
    {"EST", -5 * 60},
    {"EDT", -4 * 60},
    {"CST", -6 * 60},
    {"CDT", -5 * 60},
    {"MST", -7 * 60},
    {"MDT", -6 * 60},
    {"PST", -8 * 60},
    {"PDT", -7 * 60},
    {"AKST", -9 * 60},
    {"AKDT", -8 * 60},
    {"HST", -10 * 60},
    {"HDT", -9 * 60},
}};

// Whether zone has the shape of a time-zone abbreviation: three capital letters, or four
// or five ending in "T" ("AEST", "ACWST").
bool ZoneAbbreviation(std::string_view zone) {
  if (zone.size() < 3 || zone.size() > 5) return false;
  for (char c : zone) {
    if (c < 'A' || c > 'Z') return false;
  }
  return zone.size() == 3 || zone.back() == 'T';
}

// The part of an RFC 1123 time before the zone: "Mon, 02 Jan 2006 15:04:05 ". The weekday
// must be a weekday's name but is not checked against the date: the date is what counts.
// Read by hand because the parsers of the calendar libraries are looser (one-digit
// fields, full names, offsets of hours alone), and a time they would read in a changed
// form must be refused instead.
bool ParseLocal(std::string_view s, size_t* pos, std::chrono::sys_seconds* local) {
  int weekday, day, month, year, hour, minute, second;
  // The chain stops at the first part that does not fit, so the variables are read below only once
  // all of them are set. After a failure *pos may be left in the middle of the text, and the
  // caller must give up.
  if (!Name(s, pos, kWeekdays, &weekday) || !Literal(s, pos, ", ") || !Digits(s, pos, 2, &day) ||
      !Literal(s, pos, " ") || !Name(s, pos, kMonths, &month) || !Literal(s, pos, " ") ||
      !Digits(s, pos, 4, &year) || !Literal(s, pos, " ") || !Digits(s, pos, 2, &hour) ||
      !Literal(s, pos, ":") || !Digits(s, pos, 2, &minute) || !Literal(s, pos, ":") ||
      !Digits(s, pos, 2, &second) || !Literal(s, pos, " ")) {
    return false;
  }
  std::chrono::year_month_day ymd{std::chrono::year(year),
                                  std::chrono::month(static_cast<unsigned>(month + 1)),
                                  std::chrono::day(static_cast<unsigned>(day))};
  // ymd.ok() rejects days the month does not have, such as 30 Feb. A second of 60 is refused too,
  // so leap seconds do not parse.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return false;
  *local = std::chrono::sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
  return true;
}

}  // namespace

bool IsSeparator(char32_t c) {
  return c != U'-' && c != U'_' && !IsDigit(c) && !IsLetter(c) && !text::IsSpace(c);
}

std::pair<size_t, size_t> IndexSeparator(std::string_view data, size_t from) {
  for (size_t i = from; i < data.size();) {
    text::DecodedRune r = text::DecodeRune(data.substr(i));
    // The width goes back with the position because separators differ in length: "ab→c" gives {2,
    // 3}, and the value starts at byte 5.
    if (IsSeparator(r.rune)) return {i, static_cast<size_t>(r.size)};
    i += static_cast<size_t>(r.size);
  }
  // With a width of 0, callers can still take substr(i + w): it starts exactly at the end and
  // gives an empty value instead of throwing.
  return {data.size(), 0};
}

std::string Keyword(std::string_view data) {
  std::string kept;
  kept.reserve(data.size());
  for (size_t i = 0; i < data.size();) {
    text::DecodedRune r = text::DecodeRune(data.substr(i));
    // The decoded rune is appended, not the original bytes, so a malformed byte is stored as
    // U+FFFD.
    if (!text::IsSpace(r.rune)) text::AppendRune(&kept, r.rune);
    i += static_cast<size_t>(r.size);
  }
  return text::ToUpper(kept);
}

std::vector<std::string> KeywordList(std::string_view data) {
  // The set does both the sorting and the removal of duplicates, comparing the keywords after
  // upper-casing, so "b" and "B" become one.
  std::set<std::string> seen;
  for (std::string_view word : text::Fields(data)) {
    std::string k = Keyword(word);
    if (!k.empty()) seen.insert(std::move(k));
  }
  return std::vector<std::string>(seen.begin(), seen.end());
}

std::map<std::string, std::string> PairList(std::string_view data) {
  std::map<std::string, std::string> pairs;
  for (std::string_view word : text::Fields(data)) {
    // A leading "!" belongs to the name: "!OPEN" is the name !OPEN.
    auto [i, w] = IndexSeparator(word, word.starts_with('!') ? 1 : 0);
    std::string name = Keyword(word.substr(0, i));
    // A word that starts with a separator, such as "→X", has no name.
    if (name.empty()) continue;
    // try_emplace leaves an existing entry alone, which is how the first of a repeated name wins.
    // Only the first separator splits the word: "e.f→g" gives E the value "F→G".
    pairs.try_emplace(std::move(name), Keyword(word.substr(i + w)));
  }
  return pairs;
}

std::vector<std::string> StringList(std::string_view data) {
  std::vector<std::string> list;
  for (std::string_view item : Items(data)) {
    std::string_view t = text::TrimSpace(item);
    if (!t.empty()) list.emplace_back(t);
  }
  return list;
}

std::map<std::string, std::string> KeyedStringList(std::string_view data) {
  std::map<std::string, std::string> pairs;
  for (std::string_view item : Items(data)) {
    // There is no exception for "!" here as there is in PairList: an item starting with "!" gets
    // an empty name and is skipped.
    auto [i, w] = IndexSeparator(item);
    std::string name = Keyword(item.substr(0, i));
    if (name.empty() || pairs.contains(name)) continue;
    pairs.emplace(std::move(name), text::TrimSpace(item.substr(i + w)));
  }
  return pairs;
}

std::string Bytes(std::string_view data) {
  // Trimming stops at the first line feed from either side, so white space beyond it stays: " \n
  // a" becomes "\n a".
  return std::string(text::TrimFunc(data, text::IsSpaceNotLF));
}

std::string String(std::string_view data) { return std::string(text::TrimSpace(data)); }

std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view s) {
  using u128 = unsigned __int128;
  constexpr u128 kLimit = u128(1) << 63;  // the magnitude of the most negative duration
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit. The sign is already removed, so "-0" and "+0"
  // pass as well.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return std::nullopt;
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  u128 total = 0;
  while (!s.empty()) {
    // A number: digits, then optionally "." and more digits; at least one digit.
    u128 whole = 0;
    size_t i = 0;
    bool digits = false;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      whole = whole * 10 + u128(s[i] - '0');
      // Checking at each digit keeps whole at or below 2^63, so neither the next step nor the
      // product with the largest unit, 3.6e12, can overflow 128 bits.
      if (whole > kLimit) return std::nullopt;
      digits = true;
    }
    u128 fraction = 0, scale = 1;
    if (i < s.size() && s[i] == '.') {
      for (++i; i < s.size() && is_digit(s[i]); ++i) {
        // Beyond 18 digits a fraction no longer changes the nanoseconds of any unit.
        if (scale < u128(1000000000000000000ULL)) {
          fraction = fraction * 10 + u128(s[i] - '0');
          scale *= 10;
        }
        digits = true;
      }
    }
    // Refuses ".s" and "s", where a unit has no number before it.
    if (!digits) return std::nullopt;
    // The unit: everything up to the next number.
    size_t j = i;
    while (j < s.size() && !is_digit(s[j]) && s[j] != '.') ++j;
    // The scan stops only at a digit or ".", so a sign inside the text becomes part of the unit:
    // "1h-5m" yields the unit "h-" and is refused. A bare "5" yields an empty unit and is refused
    // too.
    std::string_view unit = s.substr(i, j - i);
    u128 ns;
    if (unit == "ns") {
      ns = 1;
    } else if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") {
      // The prefix exists as two code points, the micro sign U+00B5 and the Greek letter mu
      // U+03BC, and both are accepted.
      ns = 1000;
    } else if (unit == "ms") {
      ns = 1000 * 1000;
    } else if (unit == "s") {
      ns = 1000 * 1000 * 1000;
    } else if (unit == "m") {
      ns = u128(60) * 1000 * 1000 * 1000;
    } else if (unit == "h") {
      ns = u128(3600) * 1000 * 1000 * 1000;
    } else {
      return std::nullopt;
    }
    // Multiplying before dividing keeps the arithmetic in whole numbers: ".5h" has fraction 5 and
    // scale 10, so 5 * 3.6e12 / 10 is 1.8e12 ns, or 30 minutes.
    total += whole * ns + fraction * ns / scale;
    if (total > kLimit) return std::nullopt;
    s.remove_prefix(j);
  }
  // A magnitude of exactly 2^63 is valid only when negative. Negating in 128 bits avoids overflow
  // before the value is narrowed to int64_t.
  if (negative)
    return std::chrono::nanoseconds(static_cast<int64_t>(-static_cast<__int128>(total)));
  if (total >= kLimit) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

std::chrono::nanoseconds Duration(std::string_view data) {
  // White space is dropped and letters of any case are taken: "1H 30M" is 1h30m.
  std::string compact;
  compact.reserve(data.size());
  for (size_t i = 0; i < data.size();) {
    text::DecodedRune r = text::DecodeRune(data.substr(i));
    if (!text::IsSpace(r.rune)) compact.append(data.substr(i, static_cast<size_t>(r.size)));
    i += static_cast<size_t>(r.size);
  }
  std::optional<std::chrono::nanoseconds> d = ParseDuration(text::ToLower(compact));
  if (!d) {
    VLOG("Duration field has invalid value {}, using default: {}", text::Quote(data),
         text::DurationString(std::chrono::nanoseconds(0)));
    return std::chrono::nanoseconds(0);
  }
  // Round to the nearest second, halves away from zero. Near the ends of the range the
  // rounded value may not fit; it then stays at the last whole second that does.
  constexpr int64_t kSecond = 1000 * 1000 * 1000;
  int64_t ns = d->count();
  int64_t q = ns / kSecond;
  int64_t rem = ns % kSecond;
  // The remainder has the sign of ns, so at most one of these two lines acts. For -1.5s, q is -1
  // and rem is -500000000, which gives -2. The comparison with the limit keeps q * kSecond below
  // from overflowing.
  if (rem >= kSecond / 2 && q < std::numeric_limits<int64_t>::max() / kSecond) ++q;
  if (rem <= -kSecond / 2 && q > std::numeric_limits<int64_t>::min() / kSecond) --q;
  return std::chrono::nanoseconds(q * kSecond);
}

std::optional<std::chrono::sys_seconds> ParseDateTime(std::string_view s) {
  size_t pos = 0;
  std::chrono::sys_seconds local;
  if (!ParseLocal(s, &pos, &local)) return std::nullopt;
  std::string_view zone = s.substr(pos);
  int offset_minutes = 0;
  if (!zone.empty() && (zone[0] == '+' || zone[0] == '-')) {
    size_t zpos = 1;
    int hh, mm;
    // The position must end at the end of the zone, which refuses trailing text such as "+0000
    // extra"; "+07" fails for lack of minutes.
    if (!Digits(zone, &zpos, 2, &hh) || !Digits(zone, &zpos, 2, &mm) || zpos != zone.size() ||
        hh > 23 || mm > 59) {
      return std::nullopt;
    }
    // "-0700" gives -420, and subtracting that from the local time moves 10:00 to 17:00 universal
    // time.
    offset_minutes = (zone[0] == '-' ? -1 : 1) * (hh * 60 + mm);
  } else {
    // The match is exact and case-sensitive. An empty or lower-case zone also fails
    // ZoneAbbreviation and makes the whole text invalid.
    auto it =
        std::find_if(kZones.begin(), kZones.end(), [&](const Zone& z) { return z.name == zone; });
    if (it != kZones.end()) {
      offset_minutes = it->offset_minutes;
    } else if (!ZoneAbbreviation(zone)) {
      return std::nullopt;
    }
  }
  return local - std::chrono::minutes(offset_minutes);
}

std::chrono::sys_seconds DateTime(std::string_view data) {
  std::optional<std::chrono::sys_seconds> t = ParseDateTime(text::TrimSpace(data));
  if (t) return *t;
  // The clock is read once, so the logged default and the returned value agree.
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  VLOG("DateTime field has invalid value {}, using default: {}", text::Quote(data), LogTime(now));
  return now;
}

bool Boolean(std::string_view data) {
  std::string_view t = text::TrimSpace(data);
  // Tested after trimming, so a field of only white space is true as well.
  if (t.empty()) return true;
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), t) != kTrue.end()) return true;
  if (std::find(kFalse.begin(), kFalse.end(), t) != kFalse.end()) return false;
  // The trimmed text is quoted here, whereas Duration, DateTime and Integer quote the data as it
  // came.
  VLOG("Boolean field has invalid value {}, using default: {}", text::Quote(t), false);
  return false;
}

int64_t Integer(std::string_view data) {
  std::string_view s = data;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  bool ok = !s.empty();
  // Accumulated negatively so that the most negative number fits.
  int64_t v = 0;
  bool overflow = false;
  for (char c : s) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    int digit = c - '0';
    // Scanning goes on after an overflow because a later non-digit must still make the result 0
    // and not a limit.
    if (overflow) continue;
    // Division truncates toward zero, so this is true exactly when v * 10 - digit would fall below
    // the minimum. With v at -922337203685477580, digit 8 still fits and digit 9 overflows.
    if (v < (std::numeric_limits<int64_t>::min() + digit) / 10) {
      overflow = true;
      continue;
    }
    v = v * 10 - digit;
  }
  int64_t result = 0;
  if (ok && overflow) {
    result = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  } else if (ok && !negative && v == std::numeric_limits<int64_t>::min()) {
    // Positive 9223372036854775808 accumulates exactly to the minimum without tripping the check
    // above, but its negation does not fit. It is clamped, and marked as overflow so that it is
    // logged.
    result = std::numeric_limits<int64_t>::max();
    overflow = true;
  } else if (ok) {
    result = negative ? v : -v;
  }
  if (!ok || overflow) {
    VLOG("Integer field has invalid value {}, using default: {}", text::Quote(data), result);
  }
  return result;
}

}  // namespace veskar::recordjar::decode
