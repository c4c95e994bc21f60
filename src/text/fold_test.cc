#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/text.h"

namespace veskar::text {
namespace {

struct FoldCase {
  const char* name;
  std::string in;
  int width;
  std::string want;
};

// Failures and test lists name the case, not the bytes of the struct.
void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class FoldTest : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldTest, Folds) {
  const FoldCase& c = GetParam();
  EXPECT_EQ(Fold(c.in, c.width), c.want) << Quote(c.in) << " width " << c.width;
}

const std::string kRedWord = "\x1b[31mred\x1b[0m word";

INSTANTIATE_TEST_SUITE_P(
    Cases, FoldTest,
    testing::Values(
        FoldCase{"WrapsAtWidth", "The quick brown fox", 10, "The quick\r\nbrown fox"},
        // A line may hold exactly width characters.
        FoldCase{"ExactWidth", "ab cd efgh", 5, "ab cd\r\nefgh"},
        // The hard space joins words and becomes a plain space afterwards.
        FoldCase{"HardSpaceJoins", "a\u2420b c", 3, "a b\r\nc"},
        // The first word keeps its indentation and stands alone when too long.
        FoldCase{"IndentSurvives", "  indented text", 8, "  indented\r\ntext"},
        FoldCase{"LongWordAlone", "a verylongword b", 4, "a\r\nverylongword\r\nb"},
        FoldCase{"BlankLineKept", "ab\n\ncd", 3, "ab\r\n\r\ncd"},
        FoldCase{"LeadingBlankLines", "\n\nabc def", 3, "\r\n\r\nabc\r\ndef"},
        FoldCase{"TrailingLineFeedKept", "abc def\n", 3, "abc\r\ndef\r\n"},
        FoldCase{"SpacesCollapse", "a    b      c", 3, "a b\r\nc"},
        FoldCase{"IndentOfLaterLine", "ab cd\n  ef gh", 5, "ab cd\r\n  ef\r\ngh"},
        // Escape sequences and combining marks take no width.
        FoldCase{"EscapesNoWidth", kRedWord, 8, kRedWord},
        FoldCase{"EscapesNoWidthWrap", kRedWord + " x", 8, kRedWord + "\r\nx"},
        FoldCase{"MarksNoWidth", "e\u0301e\u0301e\u0301 abc d", 5,
                 "e\u0301e\u0301e\u0301\r\nabc d"},
        // Characters are counted, not bytes.
        FoldCase{"CountsCharacters", "\u00e9\u00e9\u00e9 \u00e9\u00e9 \u00e9", 6,
                 "\u00e9\u00e9\u00e9 \u00e9\u00e9\r\n\u00e9"},
        FoldCase{"CarriageReturnIsText", "ab\rcd ef", 5, "ab\rcd\r\nef"},
        // Short path: the text fits or the width is not positive.
        FoldCase{"ShortTrims", "short  ", 80, "short"},
        FoldCase{"ShortTrimsUnicodeSpace", "short\u00a0\u3000\t", 80, "short"},
        FoldCase{"ShortLineEnds", "a\nb\n", 80, "a\r\nb\r\n"},
        FoldCase{"ShortHardSpace", "a\u2420b", 80, "a b"},
        FoldCase{"ZeroWidthNeverWraps", "The quick brown fox jumps", 0,
                 "The quick brown fox jumps"},
        FoldCase{"NegativeWidthNeverWraps", "The quick brown fox\n", -5, "The quick brown fox\r\n"},
        FoldCase{"Empty", "", 10, ""},
        // Bytes that are not UTF-8 are kept, one visible character each.
        FoldCase{"InvalidBytesKept", "\xff\xfe ab \xc3", 4, "\xff\xfe\r\nab \xc3"},
        // A line of only spaces at the start gets no extra line before it.
        FoldCase{"SpacesOnlyFirstLine", "   \nabc def", 3, "   \r\nabc\r\ndef"},
        // Text of only line feeds gives as many line ends.
        FoldCase{"OnlyLineFeeds", "\n\n\n", 1, "\r\n\r\n\r\n"},
        // An unfinished escape sequence keeps the rest of the text.
        FoldCase{"UnfinishedEscape", "hello world \x1b[3", 5, "hello\r\nworld\x1b[3"},
        FoldCase{"UnfinishedEscapeBeforeLineFeed", "ab\x1b[\ncd ef", 3, "ab\x1b[\r\ncd\r\nef"},
        // Escape sequences alone are kept even though nothing is visible.
        FoldCase{"OnlyEscapes", "\x1b[31m\x1b[0m", 3, "\x1b[31m\x1b[0m"}),
    [](const testing::TestParamInfo<FoldCase>& info) { return info.param.name; });

// Text written to a file keeps its hard spaces: they still join words, on both paths.
TEST(FoldKeep, HardSpacesStay) {
  EXPECT_EQ(Fold("a\u2420b c", 3, HardSpaces::kKeep), "a\u2420b\r\nc");
  EXPECT_EQ(Fold("\u2420x\u2420", 80, HardSpaces::kKeep), "\u2420x\u2420");
}

// A typical message: every line fits, words are kept whole and in order.
TEST(FoldProperties, LinesFitAndWordsSurvive) {
  std::string in;
  for (int i = 0; i < 60; ++i) in += "word" + std::to_string(i) + (i % 7 == 0 ? "  " : " ");
  std::string out = Fold(in, 20);
  std::string joined;
  size_t start = 0;
  while (start <= out.size()) {
    size_t end = out.find("\r\n", start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    EXPECT_LE(line.size(), 20u) << line;
    joined += line + " ";
    start = end + 2;
  }
  std::string collapsed;
  for (char c : in) {
    if (c != ' ' || (!collapsed.empty() && collapsed.back() != ' ')) collapsed += c;
  }
  EXPECT_EQ(joined, collapsed);
}

// A block folded once for many connections, followed by each one's own ending,
// gives the bytes of folding the two together: random blocks (words, runs of spaces,
// indentation, blank lines, hard spaces, colours, long words, multi-byte letters)
// with the prompts a player can have, short and long enough to change how it folds.
TEST(FoldProperties, FoldingInPartsIsFoldingTheWhole) {
  const std::vector<std::string> pieces = {
      "word",    "a",    "longerword",         " ",       "  ",     "   ",
      "\n",      "\n\n", "\x1b[33m",           "\x1b[0m", "\u2420", "caf\u00e9",
      "e\u0301", "\t",   std::string(85, 'x'), ".",       "\x1b["};
  const std::vector<std::string> tails = {"",
                                          "\x1b[35m>",
                                          "\x1b[35mH:\x1b[32m27\x1b[35m>",
                                          "\x1b[35mHealth: \x1b[33m\u2420\u2420\u24207\x1b[35m>",
                                          "  ",
                                          " >",
                                          std::string(70, 'p')};
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string head;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) head += pieces[rng() % pieces.size()];
    head += '\n';
    const std::string& tail = tails[rng() % tails.size()];
    for (int width : {80, 20}) {
      const bool wrap = FoldWraps(head.size() + tail.size(), width);
      ASSERT_EQ(FoldAs(head, width, wrap) + FoldAs(tail, width, wrap), Fold(head + tail, width))
          << "head \"" << head << "\" tail \"" << tail << "\" width " << width;
    }
  }
}

struct UnfoldCase {
  const char* name;
  std::string in;
  std::string want;
};

void PrintTo(const UnfoldCase& c, std::ostream* os) { *os << c.name; }

class UnfoldTest : public testing::TestWithParam<UnfoldCase> {};

TEST_P(UnfoldTest, Unfolds) {
  const UnfoldCase& c = GetParam();
  EXPECT_EQ(Unfold(c.in), c.want) << Quote(c.in);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnfoldTest,
    testing::Values(UnfoldCase{"JoinsParagraph", "one\ntwo\n\n  three", "one two\n\n  three"},
                    UnfoldCase{"TrimsTrailingSpace", "a  \nb", "a b"},
                    UnfoldCase{"FinalLineFeedKept", "a\nb\n", "a b\n"},
                    UnfoldCase{"TrimsCarriageReturn", "a\r\nb\r\n", "a b\n"},
                    UnfoldCase{"TrimsUnicodeSpace", "a\u00a0\nb\u3000", "a b"},
                    UnfoldCase{"IndentedLineKeepsBreak", "a\n\tb", "a\n\tb"},
                    // A line that begins with white space after colour escapes keeps its break.
                    UnfoldCase{"EscapeThenSpace", "a\n\x1b[31m b", "a\n\x1b[31m b"},
                    UnfoldCase{"EscapeThenText", "a\n\x1b[1;31mb", "a \x1b[1;31mb"},
                    // An unfinished escape is not skipped.
                    UnfoldCase{"UnfinishedEscape", "a\n\x1b[3x b", "a \x1b[3x b"},
                    // Only an escape after the last line feed: the appended line feed follows it.
                    UnfoldCase{"EscapeAtEnd", "a\n\x1b[0m", "a\n\x1b[0m"},
                    UnfoldCase{"BlankLines", "\n\na", "\n\na"}, UnfoldCase{"Empty", "", ""},
                    UnfoldCase{"InvalidBytesKept", "\xff\n\xfe", "\xff \xfe"}),
    [](const testing::TestParamInfo<UnfoldCase>& info) { return info.param.name; });

}  // namespace
}  // namespace veskar::text
