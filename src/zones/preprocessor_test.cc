#include "zones/preprocessor.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/log.h"

namespace veskar::zones {
namespace {

using recordjar::Jar;
using recordjar::Record;
using ::testing::ElementsAre;

// Collects the messages of the log lines written while it lives.
class LogCapture {
 public:
  LogCapture() {
    log::SetLongFormat(false);
    log::SetSink([this](std::string_view line) {
      // Short lines start with "YYYY/MM/DD HH:MM:SS " and end with a line feed.
      line.remove_prefix(20);
      line.remove_suffix(1);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { log::SetSink(nullptr); }
  // The messages after the "  Pre-processing" line.
  std::vector<std::string> Problems() const {
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      if (l != "  Pre-processing") out.push_back(l);
    }
    return out;
  }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// One reference rule: the records, the field to look at in the first record after
// preprocessing, its expected value and the expected log lines.
struct Case {
  const char* what;
  Jar jar;
  const char* field;
  const char* want;
  std::vector<std::string> log;
};

TEST(PreProcessorTest, ExpandsReferences) {
  const std::vector<Case> cases = {
      {"an @ with no word stays", {{{"REF", "A"}, {"NAME", "@ and @-x"}}}, "NAME", "@ and @-x", {}},
      {"a reference between other text",
       {{{"REF", "A"}, {"NAME", "The @L1 thing"}}, {{"REF", "L1"}, {"NAME", "old"}}},
       "NAME",
       "The old thing",
       {}},
      {"a reference before a byte that is not UTF-8",
       {{{"REF", "A"}, {"NAME", "The @L1\xff"}}, {{"REF", "L1"}, {"NAME", "old"}}},
       "NAME",
       "The old\xff",
       {}},
      {"a reference at the very end",
       {{{"REF", "A"}, {"NAME", "The @L1"}}, {{"REF", "L1"}, {"NAME", "old"}}},
       "NAME",
       "The old",
       {}},
      {"references and REF values compare as keywords",
       {{{"REF", "A"}, {"NAME", "@l1!"}}, {{"REF", " l 1 "}, {"NAME", "old"}}},
       "NAME",
       "old!",
       {}},
      {"several references mixed with text",
       {{{"REF", "A"}, {"VETOES", "@GUARD : DROP→No. @WALL"}},
        {{"REF", "GUARD"}, {"VETOES", "GET→Hands off."}},
        {{"REF", "WALL"}, {"VETOES", ": JUNK→Never."}}},
       "VETOES",
       "GET→Hands off. : DROP→No. : JUNK→Never.",
       {}},
      {"a missing record",
       {{{"REF", "A"}, {"NAME", "x @NOPE y"}}},
       "NAME",
       "x  y",
       {"    @ref record not found, field: NAME, @ref: @NOPE"}},
      {"a record without the field",
       {{{"REF", "A"}, {"DESCRIPTION", "@L1"}}, {{"REF", "L1"}, {"NAME", "old"}}},
       "DESCRIPTION",
       "",
       {"    @ref field not found, ref: L1, field: DESCRIPTION"}},
      {"a reference in a REF field",
       {{{"REF", "@X"}, {"NAME", "n"}}, {{"REF", "X"}}},
       "REF",
       "",
       {"    @ref not allowed on REF fields: @X"}},
      {"a REF beginning with @ names no record",
       {{{"REF", "A"}, {"NAME", "@B"}}, {{"REF", "@B"}, {"NAME", "b"}}},
       "NAME",
       "",
       {"    @ref record not found, field: NAME, @ref: @B",
        "    @ref not allowed on REF fields: @B"}},
      {"a record refers to itself",
       {{{"REF", "L1"}, {"NAME", "@L1"}}},
       "NAME",
       "",
       {"    @ref Loop: L1, field: NAME, loop: @L1, @L1"}},
      {"two records refer to each other",
       {{{"REF", "L1"}, {"NAME", "@L2"}}, {{"REF", "L2"}, {"NAME", "@L1"}}},
       "NAME",
       "",
       {"    @ref Loop: L1, field: NAME, loop: @L2, @L1, @L2"}},
      {"a loop keeps the rest of the value unexpanded for the level above",
       {{{"REF", "L1"}, {"NAME", "@L2"}},
        {{"REF", "L2"}, {"NAME", "<@L1 @L3>"}},
        {{"REF", "L3"}, {"NAME", "three"}}},
       "NAME",
       "< three>",
       {"    @ref Loop: L1, field: NAME, loop: @L2, @L1, @L2"}},
      {"the later of two records with one reference wins",
       {{{"REF", "A"}, {"NAME", "@L1"}},
        {{"REF", "L1"}, {"NAME", "first"}},
        {{"REF", "L1"}, {"NAME", "second"}}},
       "NAME",
       "second",
       {}},
      {"a chain of references",
       {{{"REF", "A"}, {"EXITS", "N→B @B"}},
        {{"REF", "B"}, {"EXITS", "S→A @C"}},
        {{"REF", "C"}, {"EXITS", "U→C"}}},
       "EXITS",
       "N→B S→A U→C",
       {}},
      {"a replacement that forms a new reference with the text before it",
       {{{"REF", "A"}, {"NAME", "mail@@L1"}}, {{"REF", "L1"}, {"NAME", "host"}}},
       "NAME",
       "mail",
       {"    @ref record not found, field: NAME, @ref: @HOST"}},
      {"free text over several lines",
       {{{"REF", "A"}, {"DESCRIPTION", "First line.\n\n@L1\nLast line."}},
        {{"REF", "L1"}, {"DESCRIPTION", "Shared\nlines."}}},
       "DESCRIPTION",
       "First line.\n\nShared\nlines.\nLast line.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Jar jar = c.jar;
    LogCapture capture;
    PreProcessor(jar);
    EXPECT_EQ(jar[0][c.field], c.want);
    EXPECT_EQ(capture.Problems(), c.log);
  }
}

// The run is announced once, and a clean zone logs nothing else.
TEST(PreProcessorTest, LogsThePassOnce) {
  Jar jar = {{{"REF", "A"}, {"NAME", "plain"}}};
  LogCapture capture;
  PreProcessor(jar);
  EXPECT_THAT(capture.Lines(), ElementsAre("  Pre-processing"));
}

// A referenced record is expanded once and keeps its expanded value, so a second
// reference to it neither repeats its log lines nor sees the raw value.
TEST(PreProcessorTest, StoresExpandedValuesBack) {
  Jar jar = {{{"REF", "A"}, {"NAME", "@B"}},
             {{"REF", "B"}, {"NAME", "[@C @MISSING]"}},
             {{"REF", "C"}, {"NAME", "c"}},
             {{"REF", "D"}, {"NAME", "@B"}}};
  LogCapture capture;
  PreProcessor(jar);
  EXPECT_EQ(jar[0]["NAME"], "[c ]");
  EXPECT_EQ(jar[1]["NAME"], "[c ]");
  EXPECT_EQ(jar[3]["NAME"], "[c ]");
  EXPECT_THAT(capture.Problems(),
              ElementsAre("    @ref record not found, field: NAME, @ref: @MISSING"));
}

// Loops that reach back through several records end: each loop drops only its own
// reference and the rest of that value is expanded on the same path, so expanded
// values stored back hold no references that could come round again.
TEST(PreProcessorTest, TangledLoopsEnd) {
  Jar jar = {{{"REF", "C"}, {"NAME", "@B@C@A@C"}},
             {{"REF", "B"}, {"NAME", "@A"}},
             {{"REF", "A"}, {"NAME", "@C@B"}}};
  LogCapture capture;
  PreProcessor(jar);
  EXPECT_EQ(jar[0]["NAME"], "");
  EXPECT_EQ(jar[1]["NAME"], "");
  EXPECT_EQ(jar[2]["NAME"], "");
  EXPECT_THAT(capture.Problems(), ElementsAre("    @ref Loop: C, field: NAME, loop: @B, @A, @C, @B",
                                              "    @ref Loop: C, field: NAME, loop: @B, @A, @C, @C",
                                              "    @ref Loop: C, field: NAME, loop: @B, @A, @C, @A",
                                              "    @ref Loop: C, field: NAME, loop: @B, @A, @C, @C",
                                              "    @ref Loop: C, field: NAME, loop: @B, @A, @B"));
}

// A chain of references far deeper than the machine stack could follow by recursion
// expands in full, without a complaint.
TEST(PreProcessorTest, DeepChainExpands) {
  constexpr int kDepth = 20000;
  Jar jar;
  for (int i = 0; i < kDepth; ++i) {
    jar.push_back({{"REF", "R" + std::to_string(i)}, {"NAME", "@R" + std::to_string(i + 1)}});
  }
  jar.push_back({{"REF", "R" + std::to_string(kDepth)}, {"NAME", "the end"}});
  LogCapture capture;
  PreProcessor(jar);
  EXPECT_EQ(jar[0]["NAME"], "the end");
  EXPECT_EQ(jar[kDepth / 2]["NAME"], "the end");
  EXPECT_THAT(capture.Problems(), ElementsAre());
}

// A value whose references double at each level ("@X @X") stops growing: a value
// never passes 64 KiB, and the expansions of one zone together stop at 16 MiB, with
// a line for the value that hit the limit and one for the zone.
TEST(PreProcessorTest, DoublingExpansionIsCapped) {
  constexpr int kLevels = 2000;
  Jar jar;
  for (int i = 0; i < kLevels; ++i) {
    const std::string next = "@X" + std::to_string(i + 1);
    jar.push_back({{"REF", "X" + std::to_string(i)}, {"NAME", next + " " + next}});
  }
  jar.push_back({{"REF", "X" + std::to_string(kLevels)}, {"NAME", "ab"}});
  LogCapture capture;
  PreProcessor(jar);
  size_t total = 0;
  for (Record& r : jar) {
    EXPECT_LE(r["NAME"].size(), size_t{64} << 10);
    total += r["NAME"].size();
  }
  // Each expansion is stored in its record as well as where it was referenced.
  EXPECT_LE(total, size_t{2} * (16 << 20));
  // The levels nearest the end expand in full.
  EXPECT_EQ(jar[kLevels - 2]["NAME"], "ab ab ab ab");
  std::vector<std::string> problems = capture.Problems();
  EXPECT_THAT(
      problems,
      ::testing::Contains(::testing::StartsWith("    @ref value too long, field: NAME, @ref: @X")));
  EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                          [](const std::string& l) {
                            return l.starts_with("    @ref expansions too large");
                          }),
            1);
}

// Only these records are searched; an empty span is harmless.
TEST(PreProcessorTest, WorksOnPartOfAJar) {
  Jar jar = {{{"ZONE", "Header"}, {"REF", "H"}, {"NAME", "head"}}, {{"REF", "A"}, {"NAME", "@H"}}};
  LogCapture capture;
  PreProcessor(std::span<Record>(jar).subspan(1));
  EXPECT_EQ(jar[1]["NAME"], "");
  EXPECT_THAT(capture.Problems(), ElementsAre("    @ref record not found, field: NAME, @ref: @H"));
  PreProcessor(std::span<Record>());
}

}  // namespace
}  // namespace veskar::zones
