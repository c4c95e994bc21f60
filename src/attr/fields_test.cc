// The record fields, copies and dump lines of the identity and text kinds.
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/alias.h"
#include "attr/description.h"
#include "attr/gender.h"
#include "attr/init.h"
#include "attr/internal/registry.h"
#include "attr/name.h"
#include "attr/narrative.h"
#include "attr/on_texts.h"
#include "attr/thing.h"
#include "attr/vetoes.h"
#include "attr/writing.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using ::testing::MatchesRegex;
using ::testing::StartsWith;

struct Field {
  std::string_view field;        // a record field name it is read from
  internal::Unmarshaler decode;  // the kind's Decode
  std::string_view value;        // a field value
  std::string_view name, data;   // what Marshal writes for it
  std::string_view dump;         // the rendered dump, "{p}" standing for any address
};

const Field kFields[] = {
    {"NAME", &NameAttr::Decode, "  a ball \n", "name", "a ball",
     "`- {p} *attr.Name - \"a ball\"\n"},
    {"ALIAS", &Alias::Decode, "ball +red +small:box", "aliases", "+RED +SMALL:BOX BALL BOX",
     "`- {p} *attr.Alias - aliases: 2 [\"BALL\", \"BOX\"], qualifiers: 2 [\"RED\", "
     "\"SMALL:BOX\"]\n"},
    {"ALIASES", &Alias::Decode, "ball", "alias", "BALL",
     "`- {p} *attr.Alias - aliases: 1 [\"BALL\"], qualifiers: 0 []\n"},
    {"DESCRIPTION", &DescriptionAttr::Decode, "\n  It is round.\nAnd red.\n\n", "description",
     "It is round.\nAnd red.", "`- {p} *attr.Description - \"It is round.\\nAnd red.\"\n"},
    {"WRITING", &WritingAttr::Decode, " Keep out! ", "writing", "Keep out!",
     "`- {p} *attr.Writing - \"Keep out!\"\n"},
    {"NARRATIVE", &Narrative::Decode, "anything", "narrative", "", "`- {p} *attr.Narrative\n"},
    {"GENDER", &GenderAttr::Decode, "female", "gender", "FEMALE",
     "`- {p} *attr.Gender - \"Female\"\n"},
    {"ONACTION", &OnAction::Decode, "SAY hello \n:  SMILE", "onaction", "SAY hello\n: SMILE",
     "`- {p} *attr.OnAction - actions 2:\n   |- #0: \"SAY hello\"\n   `- #1: \"SMILE\"\n"},
    {"ONCLEANUP", &OnCleanup::Decode, " The ball rolls away. ", "oncleanup", "The ball rolls away.",
     "`- {p} *attr.OnCleanup - \"The ball rolls away.\"\n"},
    {"ONRESET", &OnReset::Decode, "A ball appears.", "onreset", "A ball appears.",
     "`- {p} *attr.OnReset - \"A ball appears.\"\n"},
    {"VETO", &Vetoes::Decode, "get→No.\n: drop → Not here. ", "vetoes", "DROP→Not here.\n: GET→No.",
     "`- {p} *attr.Vetoes - vetoes: 2\n"
     "   |- {p} *attr.Veto - cmd: \"DROP\", msg: \"Not here.\"\n"
     "   `- {p} *attr.Veto - cmd: \"GET\", msg: \"No.\"\n"},
    {"VETOES", &Vetoes::Decode, "GET→No.", "veto", "GET→No.",
     "`- {p} *attr.Vetoes - vetoes: 1\n   `- {p} *attr.Veto - cmd: \"GET\", msg: \"No.\"\n"},
};

// The rendered dump of a.
std::string DumpOf(const has::Attribute& a) {
  text::tree::Tree tree;
  tree.Width = 200;
  a.Dump(tree.Branch());
  return tree.Render();
}

// want as a regular expression: "{p}" matches any address, all else itself.
std::string Pattern(std::string_view want) {
  std::string out;
  for (size_t i = 0; i < want.size();) {
    if (want.substr(i).starts_with("{p}")) {
      out += "0x[0-9a-f]+";
      i += 3;
      continue;
    }
    char c = want[i++];
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Each kind writes what it read, reads back what it wrote, copies its settings and
// dumps its line.
TEST(FieldsTest, MarshalCopyAndDump) {
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.field);
    has::AttributePtr a = f.decode(f.value);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Marshal(), std::make_pair(std::string(f.name), std::string(f.data)));

    has::AttributePtr again = f.decode(f.data);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Marshal(), a->Marshal());

    has::AttributePtr copy = a->Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), a.get());
    EXPECT_TRUE(a->Is(*copy));
    EXPECT_EQ(copy->Marshal(), a->Marshal());

    std::string dump = DumpOf(*a);
    auto* self = dynamic_cast<const attr::Attribute*>(a.get());
    ASSERT_NE(self, nullptr);
    EXPECT_THAT(dump, StartsWith("`- " + self->Header()));
    EXPECT_THAT(dump, MatchesRegex(Pattern(f.dump)));
  }
}

// Init registers each kind under its field names.
TEST(FieldsTest, Registered) {
  Init();
  for (const Field& f : kFields) {
    auto it = internal::Marshalers().find(std::string(f.field));
    ASSERT_NE(it, internal::Marshalers().end()) << f.field;
    EXPECT_EQ(it->second, f.decode) << f.field;
  }
}

// A thing read from a record writes its fields back without its own UID among the
// aliases, and a thing read from that record writes the same fields again.
TEST(FieldsTest, ThingRoundTrip) {
  Init();
  auto t = NewThing();
  t->Unmarshal(-1, {{"REF", "BALL"},
                    {"Name", "a red ball"},
                    {"ALIASES", "ball +red:ball"},
                    {"DESCRIPTION", "Round."},
                    {"GENDER", "f"},
                    {"VETOES", "GET→No."}});
  recordjar::Record saved = t->Marshal();
  EXPECT_EQ(saved, (recordjar::Record{{"ref", t->UID()},
                                      {"name", "a red ball"},
                                      {"aliases", "+RED:BALL BALL"},
                                      {"description", "Round."},
                                      {"gender", "FEMALE"},
                                      {"veto", "GET→No."}}));
  auto back = NewThing();
  back->Unmarshal(-1, saved);
  EXPECT_EQ(back->Ref(), t->UID());
  EXPECT_TRUE(has::FindAlias(back).HasAlias(back->UID()));
  recordjar::Record again = back->Marshal();
  again["ref"] = t->UID();
  EXPECT_EQ(again, saved);
}

}  // namespace
}  // namespace veskar::attr
