#include "recordjar/internal/split_line.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "recordjar/internal/line_kind.h"

namespace veskar::recordjar::internal {
namespace {

// The scanner must give exactly what the line pattern gives.
void ExpectSameAsPattern(const std::string& line) {
  // Both results hold views into line, so line must outlive the comparisons. A failed ASSERT_TRUE
  // leaves only this helper; the calling loop goes on.
  SplitResult want;
  ASSERT_TRUE(SplitLineByPattern(line, &want)) << line;
  SplitResult got = SplitLine(line);
  EXPECT_EQ(got.name, want.name) << line;
  EXPECT_EQ(got.data, want.data) << line;
}

// The table pins the scanner and, through ExpectSameAsPattern, the pattern to the
// documented rule.
TEST(SplitLine, Cases) {
  // "time:12:30" splits at the first colon and keeps the second in the data. In "Name :value" a
  // space comes before the colon, so there is no name.
  struct Case {
    std::string line, name, data;
  } cases[] = {
      {"Name: value", "Name", "value"},
      {"  Name:value  ", "Name", "value  "},
      {"time:12:30", "time", "12:30"},
      {"Name :value", "", "Name :value"},
      {"   : S", "", ": S"},
      {":x", "", ":x"},
      {"", "", ""},
      {" \t ", "", ""},
      {"// comment: x", "", "// comment: x"},
      {"//x: y", "//x", "y"},
      {"\xC3\xA9: x", "\xC3\xA9", "x"},
      {"a\xFF:\xFE", "a\xFF", "\xFE"},
      {"\vName: x", "\vName", "x"},  // vertical tab is not white space here
      {"Name\r: x", "", "Name\r: x"},
  };
  for (const Case& c : cases) {
    SplitResult got = SplitLine(c.line);
    EXPECT_EQ(got.name, c.name) << c.line;
    EXPECT_EQ(got.data, c.data) << c.line;
    ExpectSameAsPattern(c.line);
  }
}

// Random lines over the bytes that matter (white space, colon, letters, high bytes).
TEST(SplitLine, MatchesPatternOnRandomLines) {
  // There is no line feed here because the pattern need not match a line holding one. The fixed
  // seed repeats the same lines of 0 to 11 bytes on every run.
  const std::string alphabet = " \t\f\r\v:a/%\x80\xC3\xA9";
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    int n = static_cast<int>(rng() % 12);
    for (int j = 0; j < n; ++j) line.push_back(alphabet[rng() % alphabet.size()]);
    ExpectSameAsPattern(line);
  }
}

TEST(ClassifyLine, States) {
  EXPECT_EQ(ClassifyLine("// x", ReadState::kField), LineKind::kComment);
  EXPECT_EQ(ClassifyLine("// x", ReadState::kFreeText), LineKind::kText);
  EXPECT_EQ(ClassifyLine("  %%", ReadState::kField), LineKind::kSeparator);
  // Leading white space keeps "%%" as text in the free text only; in a field it still ends the
  // record.
  EXPECT_EQ(ClassifyLine("  %%", ReadState::kFreeText), LineKind::kText);
  EXPECT_EQ(ClassifyLine("%%", ReadState::kFreeText), LineKind::kSeparator);
  EXPECT_EQ(ClassifyLine("a: b", ReadState::kStart), LineKind::kName);
  EXPECT_EQ(ClassifyLine("a: b", ReadState::kFreeText), LineKind::kText);
  EXPECT_EQ(ClassifyLine("", ReadState::kField), LineKind::kBlank);
  EXPECT_EQ(ClassifyLine("", ReadState::kFreeText), LineKind::kText);
  EXPECT_EQ(ClassifyLine(": S", ReadState::kField), LineKind::kText);
  // The reader drops trailing white space before it looks at a line.
  EXPECT_EQ(ClassifyLine("%% ", ReadState::kField), LineKind::kSeparator);
  // U+3000 is not white space to the line pattern; it goes in the Unicode trim that comes before
  // the split.
  EXPECT_EQ(ClassifyLine("%%\t\u3000", ReadState::kFreeText), LineKind::kSeparator);
  EXPECT_EQ(ClassifyLine(" \t", ReadState::kField), LineKind::kBlank);
}

}  // namespace
}  // namespace veskar::recordjar::internal
