/*
 * Pins the exact text of the encoders, mostly typed value in and literal string out, so a change
 * of layout shows up here as a failed comparison. Durations and one leap-day time also go back
 * through the decoders, which ties the written form to what the reader accepts. The cases share no
 * state and can run in any order.
 */
#include "recordjar/encode/encode.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recordjar/decode/decode.h"

namespace veskar::recordjar::encode {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using List = std::vector<std::string>;
using Map = std::map<std::string, std::string>;

TEST(Lists, KeywordsAndStrings) {
  // Duplicates are found after normalizing, so "b" and "B" merge into one B, and the blank entry
  // normalizes to nothing and is dropped.
  EXPECT_EQ(KeywordList(List{"b", " ", "a", "B"}), "A B");
  EXPECT_EQ(KeywordList(List{}), "");
  EXPECT_EQ(StringList(List{"N", "S"}), "N\n: S");
  EXPECT_EQ(StringList(List{" only "}), "only");
  EXPECT_EQ(StringList(List{}), "");
  EXPECT_EQ(StringList(List{"a", "  ", "b"}), "a\n: \n: b");  // empty items are kept
}

TEST(Pairs, SortedWithDelimiter) {
  EXPECT_EQ(PairList(Map{{"w", ""}, {"e", "l2"}}), "E→L2 W");
  EXPECT_EQ(PairList(Map{{"w", "x y"}, {" ", "lost"}}, U'='), "W=XY");
  // An entry whose name is empty is lost along with its value, while an empty value only loses the
  // delimiter.
  EXPECT_EQ(KeyedStringList(Map{{"get", "  You can't.  "}, {"drop", "No."}, {"", "x"}}),
            "DROP→No.\n: GET→You can't.");
  EXPECT_EQ(KeyedStringList(Map{{"get", ""}}), "GET");
}

TEST(Scalars, Forms) {
  EXPECT_EQ(Boolean(true), "TRUE");
  EXPECT_EQ(Boolean(false), "FALSE");
  EXPECT_EQ(Integer(-12), "-12");
  EXPECT_EQ(Integer(INT64_MIN), "-9223372036854775808");
  // Trimming stops at a line feed: the outer space and tab go, but both line feeds and the space
  // between them stay.
  EXPECT_EQ(Bytes(" \n a \n\t"), "\n a \n");
  EXPECT_EQ(String(" \n a \n\t"), "a");
}

// Rounding comes before the split into units: 59.5s becomes 60s, then "1m0s", then "1m". Both
// range ends stay at 9223372036 whole seconds, since rounding up to the next would not fit in
// 64-bit nanoseconds.
TEST(EncodeDuration, Forms) {
  struct Case {
    std::chrono::nanoseconds in;
    std::string want;
  } cases[] = {
      {seconds(0), "0s"},
      {milliseconds(59500), "1m"},
      {milliseconds(1499), "1s"},
      {milliseconds(-1500), "-2s"},
      {minutes(90), "1h30m"},
      {hours(2), "2h"},
      {hours(1) + seconds(5), "1h5s"},
      {seconds(45), "45s"},
      {-(minutes(2) + seconds(5)), "-2m5s"},
      {hours(72) + minutes(3), "72h3m"},
      {minutes(10), "10m"},
      {std::chrono::nanoseconds(INT64_MIN), "-2562047h47m16s"},
      {std::chrono::nanoseconds(INT64_MAX), "2562047h47m16s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Duration(c.in), c.want) << c.in.count();
    // Compared with the decoded want, not c.in, because rounding drops the fraction.
    EXPECT_EQ(decode::Duration(Duration(c.in)), decode::Duration(c.want)) << c.want;
  }
}

TEST(EncodeDateTime, Rfc1123WithNumericZone) {
  using namespace std::chrono_literals;
  using std::chrono::sys_days;
  EXPECT_EQ(DateTime(sys_days(2006y / 1 / 2) + 22h + 4min + 5s), "Mon, 02 Jan 2006 22:04:05 +0000");
  EXPECT_EQ(DateTime(std::chrono::sys_seconds(0s)), "Thu, 01 Jan 1970 00:00:00 +0000");
  // One second before the epoch must floor to day -1 with 86399 seconds left; truncating division
  // would give day 0.
  EXPECT_EQ(DateTime(sys_days(1969y / 12 / 31) + 23h + 59min + 59s),
            "Wed, 31 Dec 1969 23:59:59 +0000");
  EXPECT_EQ(DateTime(sys_days(0y / 1 / 1)), "Sat, 01 Jan 0000 00:00:00 +0000");
  auto t = sys_days(2024y / 2 / 29) + 12h;
  EXPECT_EQ(decode::DateTime(DateTime(t)), t);
}

// Times outside the four-digit years, which the calendar of the standard library and of the
// C library cannot all hold, are still written whole.
TEST(EncodeDateTime, YearsOutOfFourDigits) {
  using namespace std::chrono_literals;
  using std::chrono::sys_days;
  using std::chrono::sys_seconds;
  // The minus sign counts toward the four-character width, hence -001.
  EXPECT_EQ(DateTime(sys_days(0y / 1 / 1) - 1h), "Fri, 31 Dec -001 23:00:00 +0000");
  EXPECT_EQ(DateTime(sys_days(10000y / 1 / 1)), "Sat, 01 Jan 10000 00:00:00 +0000");
  EXPECT_EQ(DateTime(sys_seconds(seconds(std::numeric_limits<int64_t>::max()))),
            "Sun, 04 Dec 292277026596 15:30:07 +0000");
  EXPECT_EQ(DateTime(sys_seconds(seconds(std::numeric_limits<int64_t>::min()))),
            "Sun, 27 Jan -292277022657 08:29:52 +0000");
}

}  // namespace
}  // namespace veskar::recordjar::encode
