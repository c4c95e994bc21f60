#include "recordjar/decode/decode.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/log.h"

namespace veskar::recordjar::decode {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::HasSubstr;
using Map = std::map<std::string, std::string>;
using List = std::vector<std::string>;

// Collects the log lines written while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The sink holds a pointer to this object, so the capture must stay where it was constructed
    // while it is installed.
    log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  // The destructor body runs before lines_ is destroyed, so the sink is replaced while the vector
  // it writes to still exists.
  ~LogCapture() { log::SetSink(nullptr); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

TEST(Keyword, DropsSpaceAndUpperCases) {
  // C2 A0 is a no-break space and is dropped like the ASCII ones; C3 A9 is a small e with acute
  // and becomes its capital, C3 89.
  EXPECT_EQ(Keyword(" a b\tc\xC2\xA0\xC3\xA9 "), "ABC\xC3\x89");
  EXPECT_EQ(KeywordList("  b a  B "), (List{"A", "B"}));
  EXPECT_EQ(KeywordList(""), List{});
}

TEST(Separator, Characters) {
  // U+FFFD is in the list because malformed bytes read as it, which is what makes the bad byte
  // below a separator.
  for (char32_t c : {U'→', U':', U'=', U'.', U'!', U'\uFFFD', U'+'}) EXPECT_TRUE(IsSeparator(c));
  for (char32_t c : {U'a', U'Z', U'é', U'5', U'٣', U'-', U'_', U' ', U'\u00A0', U'ж'}) {
    EXPECT_FALSE(IsSeparator(c)) << uint32_t(c);
  }
  // The arrow takes three bytes in UTF-8, hence the width of 3.
  EXPECT_EQ(IndexSeparator("ab→c"), (std::pair<size_t, size_t>{2, 3}));
  EXPECT_EQ(IndexSeparator("abc"), (std::pair<size_t, size_t>{3, 0}));
  EXPECT_EQ(IndexSeparator("a\xFF"), (std::pair<size_t, size_t>{1, 1}));  // a bad byte
}

TEST(PairList, Cases) {
  EXPECT_EQ(PairList("E→L2 w→l3 !HAND→1 X"),
            (Map{{"E", "L2"}, {"W", "L3"}, {"!HAND", "1"}, {"X", ""}}));
  EXPECT_EQ(PairList("→X"), Map{});
  EXPECT_EQ(PairList("N→A N→B"), (Map{{"N", "A"}}));
  EXPECT_EQ(PairList("!OPEN"), (Map{{"!OPEN", ""}}));
  // Any separator splits, but only the first in a word: the "." ends the name E and the arrow
  // stays in its value.
  EXPECT_EQ(PairList("a:b c=d e.f→g"), (Map{{"A", "B"}, {"C", "D"}, {"E", "F→G"}}));
}

TEST(StringList, Cases) {
  // The empty item between the two adjacent separators is dropped.
  EXPECT_EQ(StringList("N : S :: E"), (List{"N", "S", "E"}));
  EXPECT_EQ(StringList("  "), List{});
  // Unlike KeywordList, repeated items stay, and so does the space inside an item.
  EXPECT_EQ(StringList("a\n: b b : a"), (List{"a", "b b", "a"}));
}

TEST(KeyedStringList, Cases) {
  // The apostrophe and full stops are separators too, but they come after the arrow and so remain
  // in the text.
  EXPECT_EQ(KeyedStringList("GET→You can't take it. : DROP→No."),
            (Map{{"GET", "You can't take it."}, {"DROP", "No."}}));
  EXPECT_EQ(KeyedStringList("get→A : GET→B : →C : plain"), (Map{{"GET", "A"}, {"PLAIN", ""}}));
}

TEST(Trim, BytesKeepsLineFeeds) {
  // The tab before the first line feed goes and the line feed stays; at the end, the no-break
  // space and the space after the last line feed go.
  EXPECT_EQ(Bytes(" \t\nab c\n \xC2\xA0"), "\nab c\n");
  EXPECT_EQ(String(" \t\nab c\n \xC2\xA0"), "ab c");
}

TEST(DecodeDuration, Valid) {
  struct Case {
    std::string in;
    nanoseconds want;
  } cases[] = {
      {"90S", seconds(90)},
      {"1.4s", seconds(1)},
      {"1.5s", seconds(2)},
      {"-1.5s", seconds(-2)},
      {"1H 30M", minutes(90)},
      {"0", seconds(0)},
      {"-0", seconds(0)},
      {"+5m", minutes(5)},
      {".5h", minutes(30)},
      {"1h2m3s4ms5us6ns", hours(1) + minutes(2) + seconds(3)},
      {"499ms", seconds(0)},
      {"500ms", seconds(1)},
      {"1500\u00b5s 2\u03bcs", seconds(0)},
      {"2562047h47m16s", seconds(9223372036)},  // the largest whole second that fits
      {"-2562047h47m16.854775808s", seconds(-9223372036)},
  };
  // The two micro spellings add up to 1.502 ms, which rounds to zero. The last case is exactly
  // -2^63 ns: its remainder would round away to -9223372037 s, which does not fit, so it stays one
  // second nearer zero.
  for (const Case& c : cases) EXPECT_EQ(Duration(c.in), c.want) << c.in;
}

TEST(DecodeDuration, InvalidLogsAndGivesZero) {
  // "1h-5m" fails because a sign is allowed only at the front, "1e3s" because "e" is read as a
  // unit, and "2562048h" because it exceeds 2^63 ns.
  for (std::string in : {"soon", "", "5", "1x", ".s", "1h-5m", "2562048h", "1e3s", "s"}) {
    // A fresh capture for each input makes the count below belong to that input alone.
    LogCapture log;
    EXPECT_EQ(Duration(in), seconds(0)) << in;
    ASSERT_EQ(log.lines().size(), 1u) << in;
  }
  LogCapture log;
  Duration("soon");
  EXPECT_THAT(log.lines()[0],
              HasSubstr("Duration field has invalid value \"soon\", using default: 0s"));
}

TEST(DecodeDateTime, Forms) {
  using std::chrono::sys_days;
  using namespace std::chrono_literals;
  sys_days day = sys_days(2024y / 3 / 9);
  EXPECT_EQ(DateTime("Sat, 09 Mar 2024 10:00:00 -0700"), day + 17h);
  EXPECT_EQ(DateTime("  Sat, 09 Mar 2024 10:00:00 +0130 "), day + 8h + 30min);
  EXPECT_EQ(DateTime("Sat, 09 Mar 2024 10:00:00 +0000"), day + 10h);
  EXPECT_EQ(DateTime("Sat, 09 Mar 2024 10:00:00 GMT"), day + 10h);
  EXPECT_EQ(DateTime("Sat, 09 Mar 2024 10:00:00 UTC"), day + 10h);
  EXPECT_EQ(DateTime("Sat, 09 Mar 2024 10:00:00 PST"), day + 18h);
  EXPECT_EQ(DateTime("Sat, 09 Mar 2024 10:00:00 EDT"), day + 14h);
  // A zone name of unknown offset is still a valid time, read as universal time.
  EXPECT_EQ(DateTime("Sat, 09 Mar 2024 10:00:00 XYZ"), day + 10h);
  EXPECT_EQ(DateTime("Sat, 09 Mar 2024 10:00:00 AEST"), day + 10h);
  // The weekday must be a weekday, but need not match the date.
  EXPECT_EQ(DateTime("mon, 09 MAR 2024 10:00:00 +0000"), day + 10h);
  // The zone may carry a time out of the years written with four digits.
  EXPECT_EQ(DateTime("Sat, 01 Jan 0000 00:00:00 +0100"), sys_days(0y / 1 / 1) - 1h);
  EXPECT_EQ(DateTime("Fri, 31 Dec 9999 23:59:59 -2359"),
            sys_days(9999y / 12 / 31) + 23h + 59min + 59s + 23h + 59min);
  EXPECT_EQ(DateTime("Thu, 29 Feb 2024 00:00:00 +0000"), sys_days(2024y / 2 / 29));
}

// Only the fixed form is a time: every field has its full width, names are the three-letter
// ones, and the separators are single. A parser that takes a looser form would read these
// and must not.
TEST(DecodeDateTime, InvalidNearMisses) {
  for (std::string in : {
           "Saturday, 09 Mar 2024 10:00:00 +0000",  // a full weekday name
           "Sat, 09 March 2024 10:00:00 +0000",     // a full month name
           "Sat 09 Mar 2024 10:00:00 +0000",        // no comma
           "Sat,  09 Mar 2024 10:00:00 +0000",      // two spaces
           "Sat, 09 Mar 2024 10:00:00  +0000",      // two spaces before the zone
           "Sat, 09 Mar 2024 10:00:00",             // no zone
           "Sat, 09 Mar 24 10:00:00 +0000",         // a two-digit year
           "Sat, 09 Mar 02024 10:00:00 +0000",      // a five-digit year
           "Sat, 09 Mar +024 10:00:00 +0000",       // a signed year
           "Sat, 09 Mar 2024 9:00:00 +0000",        // a one-digit hour
           "Sat, 09 Mar 2024 10:0:00 +0000",        // a one-digit minute
           "Sat, 09 Mar 2024 10:00:0 +0000",        // a one-digit second
           "Sat, 09 Mar 2024 10:00 +0000",          // no seconds
           "Sat, 09 Mar 2024 10:00:60 +0000",       // a leap second
           "Sat, 09 Mar 2024 10:60:00 +0000",       // minute 60
           "Sat, 09 Mar 2024 10:00:00.5 +0000",     // a fraction of a second
           "Sat, 09 Mar 2024 10:00:00 +07:00",      // a colon in the offset
           "Sat, 09 Mar 2024 10:00:00 +2400",       // an offset of a whole day
           "Sat, 09 Mar 2024 10:00:00 +0060",       // an offset of 60 minutes
           "Sat, 09 Mar 2024 10:00:00 0000",        // an offset without a sign
           "Sat, 09 Mar 2024 10:00:00 +00000",      // an offset too long
           "Sat, 09 Mar 2024 10:00:00 utc",         // a zone name in lower case
           "Sat, 09 Mar 2024 10:00:00 AESX",        // four capitals not ending in T
           "Sat, 09 Mar 2024 10:00:00 ABCDEF",      // six capitals
           "Sat, 00 Mar 2024 10:00:00 +0000",       // day 0
           "Sat, 29 Feb 2023 10:00:00 +0000",       // 29 February of a common year
           "Sat, 31 Apr 2024 10:00:00 +0000",       // 31 April
           "Sat, 09 Mar 2024 10:00:00 +0000\n",     // a trailing control character
           "Sat, 09 Mar 2024\t10:00:00 +0000",      // a tab for a space
       }) {
    EXPECT_FALSE(ParseDateTime(in).has_value()) << in;
  }
}

TEST(DecodeDateTime, InvalidLogsAndGivesNow) {
  // Each input breaks one rule, among them the two-digit day, the days of the month, the hour
  // limit, capitals in the zone, the final "T" of a four-letter zone and the minutes of a numeric
  // zone.
  for (std::string in :
       {"", "yesterday", "Sat, 9 Mar 2024 10:00:00 +0000", "Sat, 30 Feb 2024 10:00:00 +0000",
        "Sat, 09 Mar 2024 24:00:00 +0000", "Sat, 09 Mar 2024 10:00:00 xyz",
        "Sat, 09 Mar 2024 10:00:00 ABCD", "Sat, 09 Mar 2024 10:00:00 AB",
        "Sat, 09 Mar 2024 10:00:00 +07", "Sat, 09 Mar 2024 10:00:00 +0000 extra",
        "Xyz, 09 Mar 2024 10:00:00 UTC"}) {
    LogCapture log;
    // Rounded down because DateTime also drops the fraction of a second; an unrounded start could
    // be later than the result.
    auto before = std::chrono::floor<seconds>(std::chrono::system_clock::now());
    auto t = DateTime(in);
    auto after = std::chrono::system_clock::now();
    EXPECT_GE(t, before) << in;
    EXPECT_LE(t, after) << in;
    ASSERT_EQ(log.lines().size(), 1u) << in;
    EXPECT_THAT(log.lines()[0], testing::MatchesRegex(".*DateTime field has invalid value \".*\", "
                                                      "using default: [0-9]{4}-[0-9]{2}-[0-9]{2} "
                                                      "[0-9]{2}:[0-9]{2}:[0-9]{2} \\+0000 UTC\n?"));
  }
}

TEST(Boolean, Values) {
  // The blank strings check that a field without a value reads as true, and the last one that
  // white space is trimmed first.
  for (std::string in : {"", "  ", "1", "t", "T", "TRUE", "true", "True", " true\n"}) {
    LogCapture log;
    EXPECT_TRUE(Boolean(in)) << in;
    // Valid values must leave the log empty; the result alone would not show whether a false came
    // from the text or from the default.
    EXPECT_TRUE(log.lines().empty()) << in;
  }
  for (std::string in : {"0", "f", "F", "FALSE", "false", "False"}) {
    LogCapture log;
    EXPECT_FALSE(Boolean(in)) << in;
    EXPECT_TRUE(log.lines().empty()) << in;
  }
  LogCapture log;
  EXPECT_FALSE(Boolean(" yes "));
  ASSERT_EQ(log.lines().size(), 1u);
  // The message quotes the trimmed text, so the spaces around the input are absent.
  EXPECT_THAT(log.lines()[0],
              HasSubstr("Boolean field has invalid value \"yes\", using default: false"));
}

TEST(Integer, Values) {
  EXPECT_EQ(Integer("42"), 42);
  EXPECT_EQ(Integer("-42"), -42);
  EXPECT_EQ(Integer("+7"), 7);
  // Both limits are valid values in their own right; the table below goes one past each.
  EXPECT_EQ(Integer("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(Integer("-9223372036854775808"), INT64_MIN);
  struct Bad {
    std::string in;
    int64_t want;
  } bad[] = {{" 5", 0},
             {"5 ", 0},
             {"", 0},
             {"-", 0},
             {"1.5", 0},
             {"9223372036854775808", INT64_MAX},
             {"-9223372036854775809", INT64_MIN},
             {"99999999999999999999999", INT64_MAX}};
  // White space is not trimmed for integers, so " 5" gives 0. One past the maximum and the much
  // longer number reach the same limit through different branches of Integer.
  for (const Bad& b : bad) {
    LogCapture log;
    EXPECT_EQ(Integer(b.in), b.want) << b.in;
    ASSERT_EQ(log.lines().size(), 1u) << b.in;
    // For values out of range the default in the message is the limit returned, not 0.
    EXPECT_THAT(log.lines()[0], HasSubstr(fmt::format("Integer field has invalid value \"{}\", "
                                                      "using default: {}",
                                                      b.in, b.want)));
  }
}

}  // namespace
}  // namespace veskar::recordjar::decode
