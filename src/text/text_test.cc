/*
 * Pins the exact results of the text routines, mostly with tables of inputs and expected outputs.
 * Malformed UTF-8 runs through many of the tests: case mapping passes such bytes on, quoting
 * escapes them one by one, and decoding reports each as U+FFFD with size 1. Several failure
 * messages print their input through Quote, so a change to Quote also alters what other tests
 * report. The last test is the only one that starts a second thread.
 */
#include "text/text.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace veskar::text {
namespace {

using namespace std::chrono_literals;

TEST(Colorize, ReplacesExactMarkupOnly) {
  // Names match by exact case, so "[red]" stays as text while "[RED]" becomes an escape sequence.
  EXPECT_EQ(Colorize("[RED]Hi[RESET] [red]"), "\x1b[31mHi\x1b[0m [red]");
  // BROWN and YELLOW share code 33, and neighbouring sequences are not merged, so the same one
  // appears twice.
  EXPECT_EQ(Colorize("[BGMAGENTA]x[BROWN][YELLOW]"), "\x1b[45mx\x1b[33m\x1b[33m");
  // A bracket before the markup does not hide it; unknown names stay.
  EXPECT_EQ(Colorize("[[BOLD]] [PINK] [NORMAL"), "[\x1b[1m] [PINK] [NORMAL");
  EXPECT_EQ(Colorize("no markup"), "no markup");
  EXPECT_EQ(Colorize(""), "");
}

TEST(Colorize, KnowsEveryColour) {
  const std::pair<const char*, const char*> cases[] = {
      {"[RESET]", "0"},     {"[BOLD]", "1"},     {"[NORMAL]", "22"},    {"[BLACK]", "30"},
      {"[RED]", "31"},      {"[GREEN]", "32"},   {"[BROWN]", "33"},     {"[YELLOW]", "33"},
      {"[BLUE]", "34"},     {"[MAGENTA]", "35"}, {"[CYAN]", "36"},      {"[WHITE]", "37"},
      {"[BGBLACK]", "40"},  {"[BGRED]", "41"},   {"[BGGREEN]", "42"},   {"[BGBROWN]", "43"},
      {"[BGYELLOW]", "43"}, {"[BGBLUE]", "44"},  {"[BGMAGENTA]", "45"}, {"[BGCYAN]", "46"},
      {"[BGWHITE]", "47"},
  };
  for (auto [markup, code] : cases) {
    EXPECT_EQ(Colorize(markup), std::string("\x1b[") + code + "m") << markup;
  }
}

TEST(List, JoinsWithAnd) {
  using V = std::vector<std::string>;
  // No items give an empty string. Commas appear from three items on, with none before "and".
  EXPECT_EQ(List(V{}), "");
  EXPECT_EQ(List(V{"a"}), "a");
  EXPECT_EQ(List(V{"a", "b"}), "a and b");
  EXPECT_EQ(List(V{"a", "b", "c"}), "a, b and c");
  EXPECT_EQ(List(V{"a", "b", "c", "d"}), "a, b, c and d");
}

TEST(TitleFirst, CapitalisesFirstCharacterOnly) {
  // The first character here takes two bytes, so working on the first byte alone would fail.
  EXPECT_EQ(TitleFirst("élan"), "Élan");
  // The rest of the text keeps its case: "BALL" is not lowered.
  EXPECT_EQ(TitleFirst("the BALL"), "The BALL");
  EXPECT_EQ(TitleFirst(""), "");
  EXPECT_EQ(TitleFirst("1st"), "1st");
  // The digraph dž has its own title case, Dž, not the upper case DŽ.
  EXPECT_EQ(TitleFirst("\u01c6em"), "\u01c5em");
  // A byte that is not UTF-8 is left alone.
  EXPECT_EQ(TitleFirst("\xff"
                       "abc"),
            "\xff"
            "abc");
}

TEST(Uncomment, RemovesCommentsAndLayout) {
  // Line ends, indentation and the space before a comment all go, which leaves the two lines
  // joined as one pattern.
  EXPECT_EQ(Uncomment("^ # start\n a+ # letters\n"), "^a+");
  // "#" followed by no white space is part of the pattern.
  EXPECT_EQ(Uncomment("[#]+ # hashes\n  (x|y)\n"), "[#]+(x|y)");
  EXPECT_EQ(Uncomment("abc"), "abc");
  // The result is a working pattern.
  RE2 re(Uncomment(R"(
      ^(\w+)    # a name
      :\s*      # the colon and any space
      (.*)$     # the value
  )"));
  ASSERT_TRUE(re.ok()) << re.error();
  std::string name, value;
  // The pattern's \s* takes the space after the colon, so value starts at "a".
  EXPECT_TRUE(RE2::FullMatch("Name: a ball", re, &name, &value));
  EXPECT_EQ(name, "Name");
  EXPECT_EQ(value, "a ball");
}

TEST(Quote, EscapesLikePrintfQ) {
  // Inputs are std::string because one begins with a NUL byte. It is built with an explicit length
  // of 3, since a plain literal would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"élan ␠ │ 😀", R"("élan ␠ │ 😀")"},
      // Unprintable characters: C1 control, no-break space, zero-width space, private use.
      {"\u0085\u00a0\u200b\U000F0000", R"("\u0085\u00a0\u200b\U000f0000")"},
      // Bytes that are not UTF-8, one escape each: stray, truncated, overlong, surrogate.
      {"\xff\xe2\x90 \xc0\x80 \xed\xa0\x80", R"("\xff\xe2\x90 \xc0\x80 \xed\xa0\x80")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD is printable
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Quote(in), want) << want;
}

// Inner quote marks and backslashes alone do not cause quoting, but text that already looks quoted
// is quoted again, so the two forms stay distinct.
TEST(QuoteIfUnsafe, QuotesOnlyUnprintableOrBadUTF8) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Forest Path (L1)", "Forest Path (L1)"},
      {"élan \\n 😀 say \"hi\"", "élan \\n 😀 say \"hi\""},
      {"\"looks quoted\"", R"("\"looks quoted\"")"},
      {"a\nINFO forged", R"("a\nINFO forged")"},
      {"tab\there", R"("tab\there")"},
      {"\x1b[31mred", R"("\x1b[31mred")"},
      {"bad \xff byte", R"("bad \xff byte")"},
      {"cut \xe2\x90", R"("cut \xe2\x90")"},
      {"nbsp\u00a0", R"("nbsp\u00a0")"},
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},  // a real U+FFFD is printable
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(QuoteIfUnsafe(in), want) << Quote(in);
}

// From one second up, the smaller units are written even when zero, as in "2h0m0s"; below that a
// single unit carries the fraction, so 1500ns is "1.5µs". The minimum has no positive counterpart
// in 64 bits, so negating it as a signed value would overflow; its last digit is 8 where the
// maximum has 7.
TEST(DurationString, LargestUnitFirst) {
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {0s, "0s"},
      {1ns, "1ns"},
      {100ns, "100ns"},
      {1500ns, "1.5µs"},
      {1us, "1µs"},
      {250ms, "250ms"},
      {1001us, "1.001ms"},
      {10s, "10s"},
      {1500ms, "1.5s"},
      {90s, "1m30s"},
      {2h, "2h0m0s"},
      {1h + 500ms, "1h0m0.5s"},
      {3661s + 1ns, "1h1m1.000000001s"},
      {-90s, "-1m30s"},
      {-1ns, "-1ns"},
      {std::chrono::nanoseconds::max(), "2562047h47m16.854775807s"},
      {std::chrono::nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (auto [d, want] : cases) EXPECT_EQ(DurationString(d), want) << d.count();
}

TEST(Case, MapsUnicode) {
  EXPECT_EQ(ToUpper("get ball"), "GET BALL");
  EXPECT_EQ(ToUpper("élan ωμέγα"), "ÉLAN ΩΜΈΓΑ");
  EXPECT_EQ(ToLower("ÉLAN Ωmega"), "élan ωmega");
  // Bytes that are not UTF-8 pass through.
  EXPECT_EQ(ToUpper("a\xff"
                    "b"),
            "A\xff"
            "B");
  // 0xC3 opens a two-byte character that never comes, so the input ends in the middle of a
  // sequence.
  EXPECT_EQ(ToLower("A\xc3"), "a\xc3");
}

TEST(IsSpace, UnicodeWhiteSpace) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680',
                     U'\u2000', U'\u2028', U'\u2029', U'\u202f', U'\u3000'}) {
    EXPECT_TRUE(IsSpace(c)) << static_cast<uint32_t>(c);
  }
  // U+200B and U+2420 have to do with spaces by name but are not white space. The value 0x110000
  // lies just past the last code point and must still get an answer.
  for (char32_t c : {U'a', U'\0', U'\x1b', U'\u200b', U'\u2420', U'\ufffd', char32_t{0x110000}}) {
    EXPECT_FALSE(IsSpace(c)) << static_cast<uint32_t>(c);
  }
}

TEST(DecodeRune, ValidAndInvalid) {
  // Size 0 marks empty input and size 1 a bad byte, so a loop that advances by size gets past
  // malformed text but has to stop at the end itself.
  EXPECT_EQ(DecodeRune("").size, 0);
  EXPECT_EQ(DecodeRune("a").rune, U'a');
  DecodedRune r = DecodeRune("\u2420x");
  EXPECT_EQ(r.rune, U'\u2420');
  EXPECT_EQ(r.size, 3);
  // In order: a byte that never occurs in UTF-8, a truncated sequence, an overlong NUL, a
  // surrogate, and a value above U+10FFFF.
  for (std::string_view bad :
       {"\xff", "\xe2\x90", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
    r = DecodeRune(bad);
    EXPECT_EQ(r.rune, U'\ufffd') << Quote(bad);
    // Even the four-byte input counts as one bad byte, leaving its other three to be decoded
    // separately.
    EXPECT_EQ(r.size, 1) << Quote(bad);
  }
  std::string out;
  AppendRune(&out, U'é');
  AppendRune(&out, char32_t{0xD800});  // a surrogate is no character
  EXPECT_EQ(out, "é\ufffd");
}

// Walking back meets the characters walking forward meets, malformed bytes included.
TEST(DecodeLastRune, MatchesForwardDecoding) {
  struct Case {
    std::string_view s;
    char32_t rune;
    int size;
  } cases[] = {
      {"", 0, 0},
      {"ab", U'b', 1},
      {"a\u2420", U'\u2420', 3},
      {"\U0001F600", U'\U0001F600', 4},
      {"\xe2\x90", U'\ufffd', 1},              // cut short
      {"\u2420\x80", U'\ufffd', 1},            // a continuation byte too many
      {"\x80\x80\x80\x80\x80", U'\ufffd', 1},  // no lead byte within reach
  };
  for (const Case& c : cases) {
    DecodedRune r = DecodeLastRune(c.s);
    EXPECT_EQ(r.rune, c.rune) << Quote(c.s);
    EXPECT_EQ(r.size, c.size) << Quote(c.s);
  }
}

TEST(TrimAndFields, UnicodeWhiteSpace) {
  struct Case {
    std::string_view s, trimmed;
    std::vector<std::string_view> fields;
  } cases[] = {
      {"", "", {}},
      {" \t\u3000", "", {}},
      {"\u00a0get  the\u2003ball\n", "get  the\u2003ball", {"get", "the", "ball"}},
      // A malformed byte is no white space, even one that ends a space character.
      {" a\xe3\x80 ", "a\xe3\x80", {"a\xe3\x80"}},
      {"\u2420x\u2420", "\u2420x\u2420", {"\u2420x\u2420"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpace(c.s), c.trimmed) << Quote(c.s);
    EXPECT_EQ(Fields(c.s), c.fields) << Quote(c.s);
  }
  // A line feed stops the trimming, so spaces inside the outer line feeds stay; in the next case
  // only the outermost spaces go.
  EXPECT_EQ(TrimFunc("\n a \n", IsSpaceNotLF), "\n a \n");
  EXPECT_EQ(TrimFunc(" \na\n ", IsSpaceNotLF), "\na\n");
}

TEST(Dictionary, UpperCasesOnAddAndLookup) {
  Dictionary d{"the", "A", "über"};
  EXPECT_TRUE(d.Contains("THE"));
  EXPECT_TRUE(d.Contains("The"));
  EXPECT_TRUE(d.Contains("a"));
  EXPECT_TRUE(d.Contains("ÜBER"));
  EXPECT_FALSE(d.Contains("then"));
  EXPECT_FALSE(d.Contains(""));
  d.Add("an");
  d.Add({"to", "at"});
  EXPECT_TRUE(d.Contains("AN"));
  EXPECT_TRUE(d.Contains("at"));
}

// Readers and a writer at once (run under ThreadSanitizer to see the locking).
TEST(Dictionary, ReadWhileWriting) {
  // The word is added before the writer starts, so all 1000 lookups must find it however the
  // threads interleave.
  Dictionary d{"stop"};
  std::thread writer([&] {
    for (int i = 0; i < 1000; ++i) d.Add("word" + std::to_string(i));
  });
  int found = 0;
  for (int i = 0; i < 1000; ++i) found += d.Contains("STOP") ? 1 : 0;
  // Joining first guarantees that the last word, "word999", has been added before it is looked up,
  // and that the thread is done with d.
  writer.join();
  EXPECT_EQ(found, 1000);
  EXPECT_TRUE(d.Contains("WORD999"));
}

}  // namespace
}  // namespace veskar::text
