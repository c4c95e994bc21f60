#include "recordjar/recordjar.h"

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ordering/ordering.h"
#include "text/text.h"

namespace veskar::recordjar {
namespace {

// A record in a form that compares and prints in a fixed order.
using Fields = std::map<std::string, std::string>;

std::vector<Fields> ReadString(const std::string& in, std::string_view freetext = "description") {
  std::istringstream s(in);
  std::vector<Fields> out;
  for (const Record& r : Read(s, freetext)) out.emplace_back(r.begin(), r.end());
  return out;
}

std::string WriteJar(const Jar& jar, std::string_view freetext = "description") {
  std::ostringstream out;
  jar.Write(out, freetext, ordering::Attributes);
  return out.str();
}

struct ReadCase {
  const char* what;
  std::string in;
  std::vector<Fields> want;
};

// Failures and test lists name the case, not the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class ReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, Records) { EXPECT_EQ(ReadString(GetParam().in), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTest,
    testing::Values(
        ReadCase{"repeated name joins with a space", "Name: a\nName: b\n", {{{"NAME", "a b"}}}},
        ReadCase{"continuation line", "Name: a\n   more text\n", {{{"NAME", "a more text"}}}},
        ReadCase{"indented name starts a field",
                 "Name: a\n   more: text\n",
                 {{{"NAME", "a"}, {"MORE", "text"}}}},
        ReadCase{"string list continuation", "OnAction: N\n   : S\n", {{{"ONACTION", "N : S"}}}},
        ReadCase{"comment inside a continuation", "Name: a\n// note\n  b\n", {{{"NAME", "a b"}}}},
        ReadCase{"comment in free text stays",
                 "Name: a\n\n// not a comment\n",
                 {{{"NAME", "a"}, {"DESCRIPTION", "// not a comment"}}}},
        ReadCase{"empty records add nothing", "%%\n%%\n  %%\nName: a\n%%\n%%\n", {{{"NAME", "a"}}}},
        ReadCase{"comments only", "// one\n  // two\n", {}},
        ReadCase{"blank line first makes everything free text",
                 "\nName: x\n",
                 {{{"DESCRIPTION", "\nName: x"}}}},
        ReadCase{
            "trailing blank record", "Name: a\n%%\n\n", {{{"NAME", "a"}}, {{"DESCRIPTION", ""}}}},
        ReadCase{"%% ends the free text, indented %% does not",
                 "Name: a\n\ntext\n  %%\n%%\nName: b\n",
                 {{{"NAME", "a"}, {"DESCRIPTION", "text\n  %%"}}, {{"NAME", "b"}}}},
        ReadCase{
            "field and free text are joined", "Description: A\n\nB\n", {{{"DESCRIPTION", "A\nB"}}}},
        ReadCase{"free text keeps breaks and indentation, drops trailing space",
                 "Name: a\n\n  one  \n\ntwo\t\n",
                 {{{"NAME", "a"}, {"DESCRIPTION", "  one\n\ntwo"}}}},
        ReadCase{"last line without line feed", "Name: a\nRef: b", {{{"NAME", "a"}, {"REF", "b"}}}},
        ReadCase{"CR LF line ends", "Name: a\r\nRef: b\r\n", {{{"NAME", "a"}, {"REF", "b"}}}},
        ReadCase{"lone CRs do not end lines", "Name: a\rRef: b\r", {{{"NAME", "a\rRef: b"}}}},
        ReadCase{"byte-order mark is part of the first name",
                 "\xEF\xBB\xBFName: a\n",
                 {{{"\xEF\xBB\xBFNAME", "a"}}}},
        ReadCase{"text before any field starts the free text",
                 "just words\nName: x\n",
                 {{{"DESCRIPTION", "just words\nName: x"}}}},
        ReadCase{"white space before the colon means no name",
                 "Ref: r\nName :value\n",
                 {{{"REF", "r Name :value"}}}},
        ReadCase{"only the first colon splits", "time:12:30\n", {{{"TIME", "12:30"}}}},
        ReadCase{"only ASCII letters of a name change case",
                 "\xC3\xA9lan: x\n\u0131d: y\nID: z\n",
                 {{{"\xC3\xA9LAN", "x"}, {"\u0131D", "y"}, {"ID", "z"}}}},
        ReadCase{"empty field then continuation gains no space",
                 "Name:\n  more\nRef: a\nRef:\n",
                 {{{"NAME", "more"}, {"REF", "a"}}}},
        ReadCase{"empty value", "Name:\n", {{{"NAME", ""}}}}),
    [](const testing::TestParamInfo<ReadCase>& info) {
      std::string name;
      for (char c : std::string(info.param.what)) name.push_back(isalnum(c) ? c : '_');
      return name;
    });

// The free text goes to the field the caller names, upper-cased; a caller naming the
// collecting key itself must not get the text twice.
TEST(ReadFreeText, NamedField) {
  EXPECT_EQ(ReadString("Ref: x\n\nhello\n", "server.Greeting"),
            (std::vector<Fields>{{{"REF", "x"}, {"SERVER.GREETING", "hello"}}}));
  EXPECT_EQ(ReadString("Ref: x\n\nhello\n", "FREE TEXT"),
            (std::vector<Fields>{{{"REF", "x"}, {"FREE TEXT", "hello"}}}));
}

// A stream that fails part way: what was read so far, the line in progress included, is
// kept.
TEST(ReadErrors, FailedReadEndsInput) {
  class Failing : public std::streambuf {
   public:
    explicit Failing(std::string data) : data_(std::move(data)) {
      setg(data_.data(), data_.data(), data_.data() + data_.size());
    }
    int_type underflow() override { throw std::runtime_error("disk gone"); }

   private:
    std::string data_;
  };
  Failing buf("Name: a\nRef: b");
  std::istream in(&buf);
  Jar jar = Read(in, "description");
  ASSERT_EQ(jar.size(), 1u);
  EXPECT_EQ(Fields(jar[0].begin(), jar[0].end()), (Fields{{"NAME", "a"}, {"REF", "b"}}));
}

// Long inputs cross the reader's buffer; a line split between two reads must stay whole.
TEST(ReadBuffering, LinesAcrossChunks) {
  std::string in;
  for (int i = 0; i < 20000; ++i) in += "Name: item " + std::to_string(i) + "\n%%\n";
  std::istringstream s(in);
  Jar jar = Read(s, "description");
  ASSERT_EQ(jar.size(), 20000u);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(jar[i].at("NAME"), "item " + std::to_string(i));
}

TEST(Write, Example) {
  Jar jar = {{{"REF", "L1"},
              {"NAME", "Somewhere"},
              {"EXITS", "E→L2 W→L3"},
              {"DESCRIPTION", "A quiet place."}}};
  EXPECT_EQ(WriteJar(jar),
            "  Ref: L1\n"
            " Name: Somewhere\n"
            "Exits: E→L2 W→L3\n"
            "\n"
            "A quiet place.\n"
            "%%\n");
}

TEST(Write, ListValueAlignsUnderColon) {
  Jar jar = {{{"ONACTION", "N\n: S\n: E"}, {"REF", "x"}}};
  EXPECT_EQ(WriteJar(jar),
            "     Ref: x\n"
            "Onaction: N\n"
            "        : S\n"
            "        : E\n"
            "%%\n");
}

TEST(Write, NamesOrderAndEmptyValues) {
  // Known names first in the standard order, the rest by name; empty values end at the
  // colon; names keep only their first capital; an empty name is not written.
  Jar jar = {
      {{"zeta", "z"}, {"ALPHA", ""}, {"name", "n"}, {"OnAction", "a"}, {"", "lost"}, {"REF", "r"}}};
  EXPECT_EQ(WriteJar(jar),
            "     Ref: r\n"
            "    Name: n\n"
            "Onaction: a\n"
            "   Alpha:\n"
            "    Zeta: z\n"
            "%%\n");
}

TEST(Write, OnlyFreeTextAndEmptyRecords) {
  Jar jar = {{}, {{"DESCRIPTION", "Just text."}}, {{"", "x"}}};
  EXPECT_EQ(WriteJar(jar), "Just text.\n%%\n");
}

TEST(Write, FoldsValuesAndFreeText) {
  std::string words;
  for (int i = 0; i < 20; ++i) words += "word" + std::to_string(i) + " ";
  Jar jar = {{{"NAME", words}, {"REF", "r"}, {"DESCRIPTION", words + "\n" + words}}};
  EXPECT_EQ(WriteJar(jar),
            " Ref: r\n"
            "Name: word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10\n"
            "      word11 word12 word13 word14 word15 word16 word17 word18 word19\n"
            "\n"
            "word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11\n"
            "word12 word13 word14 word15 word16 word17 word18 word19 word0 word1 word2\n"
            "word3 word4 word5 word6 word7 word8 word9 word10 word11 word12 word13 word14\n"
            "word15 word16 word17 word18 word19\n"
            "%%\n");
}

TEST(Write, LongNameDisablesFolding) {
  std::string name(76, 'a');
  std::string value = std::string(50, 'x') + " " + std::string(50, 'y');
  Jar jar = {{{name, value}}};
  EXPECT_EQ(WriteJar(jar), "A" + name.substr(1) + ": " + value + "\n%%\n");
}

// Folding must not make a word of a value read back as something else: "%%" on a line of
// its own would end the record, "note: x" would start a field, "//" a comment.
TEST(Write, WrappedLinesReadBackTheSame) {
  for (std::string word : {"%%", "note:", "//x"}) {
    std::string value = std::string(70, 'a') + " " + word + " b";
    Jar jar = {{{"NAME", value}, {"REF", "r"}, {"DESCRIPTION", std::string(77, 'c') + " %%"}}};
    std::string written = WriteJar(jar);
    std::vector<Fields> back = ReadString(written);
    ASSERT_EQ(back.size(), 1u) << written;
    EXPECT_EQ(back[0]["NAME"], value) << written;
    EXPECT_EQ(back[0]["REF"], "r") << written;
    EXPECT_EQ(WriteJar(Read(*std::make_unique<std::istringstream>(written), "description")),
              written);
  }
}

// A free text that came from a field may begin with what would not read back as text;
// it is written as the field, and the rest as the free-text section.
TEST(Write, FreeTextFirstLineThatIsNotText) {
  for (std::string first : {"note: x", "// x", "%%"}) {
    for (bool other_field : {false, true}) {
      std::string in = "Description: " + first + "\n" + (other_field ? "Ref: r\n" : "") +
                       "\n  more text\n%%\nName: next\n";
      std::vector<Fields> want = ReadString(in);
      std::istringstream s(in);
      std::string written = WriteJar(Read(s, "description"));
      EXPECT_EQ(ReadString(written), want) << written;
    }
  }
}

// Writing what was read and reading it again gives the same records, and writing those
// gives the same text. Each case once broke that (found by fuzzing).
TEST(Write, ReadBackIsAFixedPoint) {
  const std::string a70(70, 'a');
  const std::string c76(76, 'c');
  const std::string cases[] = {
      "Ref: r\nName: " + a70 + " \tword\n",         // wrapped word starting with a tab
      "Ref: r\nName: " + a70 + " x\t bbbb\n",       // wrapped line ending in a tab
      "Ref: r\n\n" + c76 + " x\t\t\tyyyy zz\n",     // the same in the free text
      "Ref: r\n\n" + c76 + " \t\t\t%%\n",           // and a wrapped "%%"
      "Description: note: " + a70 + " x\f more\n",  // free text that begins like a field
      " \f\x0eR\ri:e\n",                            // text that becomes "name:" without CR
      "Description:  // x\n\n  indented\n",
      // free text whose first wrapped line is only tabs and whose next line, joined to
      // it, reads as a comment once the CR is gone
      "\t\t\t\t\t \t\t\t\t\t\t\t\t\t /\r/" + a70 + "\n",
      // a value whose CR splits a white-space character (U+2000) at its end
      "Ref: r\nName: x\xE2\x80\r\x80\n",
      // and the same character wrapped onto a line of its own
      "Ref: r\nName: " + a70 + "aa \xE2\x80\r\x80\n",
      // and one that would have made the last line too long
      "Ref: r\nName: " + a70 + " b\xE2\x80\r\x80\n",
      // free text that fits the width only until its "%%" line is indented
      "Ref: r\n\n" + a70 + "   x\n\n\r%%\n",
      // a word of tabs longer than the width, on a line of its own
      "Ref: r\nName: x " + std::string(80, '\t') + " y\n",
      // indented free text whose first folded line would end the record: without its
      // indentation, which a field line loses, it fits on one line of text
      std::string(8, '\t') + "%% //2" + std::string(71, 'a'),
  };
  for (const std::string& in : cases) {
    std::istringstream s(in);
    std::string first = WriteJar(Read(s, "description"));
    std::istringstream t(first);
    Jar back = Read(t, "description");
    EXPECT_EQ(WriteJar(back), first) << in;
    if (in.find('\r') == std::string::npos && in.find("  ") == std::string::npos) {
      // Nothing but line breaks in the free text may change.
      std::vector<Fields> want = ReadString(in);
      ASSERT_EQ(back.size(), want.size()) << in;
      for (size_t i = 0; i < want.size(); ++i) {
        for (auto& [k, v] : want[i]) {
          if (k != "DESCRIPTION") {
            EXPECT_EQ(back[i][k], v) << in;
          }
        }
      }
    }
  }
}

// Names are the same field exactly when they are written alike, so case mapping never
// merges two fields on a rewrite (the Kelvin sign K lower-cases to an ASCII k).
TEST(Write, NamesKeepTheirNonAsciiLetters) {
  std::istringstream s("KEY: a\n\u212AEY: b\n\u00e9lan: c\n");
  std::string first = WriteJar(Read(s, "description"));
  EXPECT_EQ(first, "  Key: a\n\u00e9lan: c\n\u212Aey: b\n%%\n");
  std::istringstream t(first);
  EXPECT_EQ(WriteJar(Read(t, "description")), first);
}

// The hard space U+2420 is text in a file, turned into a space only when shown to a
// player: the writer keeps it, so a value keeps its edges and a wrapped "%%\u2420" stays a
// word of the value instead of ending the record.
TEST(Write, KeepsHardSpaces) {
  const std::string hs = "\u2420";
  std::string words;
  for (int i = 0; i < 14; ++i) words += "word ";
  const std::string wrapped = words + "%%" + hs;
  struct Case {
    std::string in;
    std::string written;  // empty: only read back and rewritten
  } cases[] = {
      {"Name: " + hs + "x" + hs + "\n", "Name: " + hs + "x" + hs + "\n%%\n"},
      {"Ref: r\n\n" + hs + "[CYAN]~~~\n  indented\n",
       "Ref: r\n\n" + hs + "[CYAN]~~~\n  indented\n%%\n"},
      {"Ref: r\nName: " + wrapped + "\nAlias: a\n", ""},
      {"Ref: r\n\n" + words + words + "%%" + hs + "\n", ""},
  };
  for (const Case& c : cases) {
    std::vector<Fields> want = ReadString(c.in);
    std::istringstream s(c.in);
    std::string first = WriteJar(Read(s, "description"));
    if (!c.written.empty()) {
      EXPECT_EQ(first, c.written);
    }
    std::vector<Fields> back = ReadString(first);
    ASSERT_EQ(back.size(), 1u) << first;
    for (auto& [k, v] : want[0]) {
      // Only the line breaks of the free text may change.
      if (k == "DESCRIPTION") {
        EXPECT_EQ(text::Unfold(back[0][k]), text::Unfold(v)) << first;
      } else {
        EXPECT_EQ(back[0][k], v) << first;
      }
    }
    std::istringstream t(first);
    EXPECT_EQ(WriteJar(Read(t, "description")), first);
  }
}

TEST(Write, TidiesAFile) {
  std::string in =
      "// A zone file.\n"
      "Ref: L1\n"
      "OnAction: N\n"
      "        : S\n"
      "Description: A\n"
      "    quiet place.\n"
      "%%\n"
      "// only a comment\n"
      "%%\n";
  std::istringstream s(in);
  EXPECT_EQ(WriteJar(Read(s, "description")),
            "     Ref: L1\n"
            "Onaction: N : S\n"
            "\n"
            "A quiet place.\n"
            "%%\n");
}

// A sink that fails, even one that throws on failure, does not stop the writer.
TEST(Write, IgnoresWriteErrors) {
  class Full : public std::streambuf {
   public:
    int calls = 0;

   protected:
    std::streamsize xsputn(const char*, std::streamsize) override {
      ++calls;
      return 0;
    }
  };
  Full sink;
  std::ostream out(&sink);
  out.exceptions(std::ios::badbit);
  Jar jar = {{{"NAME", "a"}}, {{"NAME", "b"}}};
  EXPECT_NO_THROW(jar.Write(out, "description", ordering::Attributes));
  EXPECT_EQ(sink.calls, 1);  // the first record failed; the stream refuses the rest
}

}  // namespace
}  // namespace veskar::recordjar
