#include "attr/vetoes.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/name.h"
#include "attr/thing.h"
#include "has/thing.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Another kind offering the veto capability, as a door or a barrier does: it refuses
// every command with one message.
class Grumpy final : public Implements<Grumpy, has::Health, has::Vetoes> {
 public:
  static has::AttributePtr Decode(std::string_view) { return nullptr; }
  using has::Vetoes::Check;
  has::VetoPtr Check(const has::ThingPtr&, has::Commands cmds) const override {
    return cmds.empty() ? nullptr : NewVeto(cmds.front(), "Grr.");
  }
  void Adjust(int) override {}
  void AutoUpdate(bool) override {}
  void AppendPrompt(std::string&, has::PromptStyle) override {}
  std::pair<int, int> State() override { return {1, 1}; }
  has::AttributePtr Copy() const override { return std::make_unique<Grumpy>(); }
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{}", Header());
  }
  std::pair<std::string, std::string> Marshal() const override { return {}; }
};

// The message of a veto, or "-" for none.
std::string Said(const has::VetoPtr& v) { return v ? v->Message() : "-"; }

// One command gives its own veto; several give the first, in argument order, that
// has one; commands are compared exactly.
TEST(VetoesTest, Check) {
  auto v = Vetoes::Decode("get→It is nailed down.\n: DROP→Not here.");
  auto& vetoes = *v->As<has::Vetoes>();
  struct Case {
    std::vector<std::string> cmds;
    std::string want;
  };
  const Case cases[] = {
      {{"GET"}, "It is nailed down."},
      {{"TAKE", "DROP"}, "Not here."},
      {{"DROP", "GET"}, "Not here."},
      {{"TAKE"}, "-"},
      {{"get"}, "-"},
      {{}, "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Said(vetoes.Check(nullptr, c.cmds)), c.want) << ::testing::PrintToString(c.cmds);
  }
  EXPECT_EQ(vetoes.Check(nullptr, {"TAKE", "GET"})->Command(), "GET");
  EXPECT_EQ(has::FindVetoes(NewThing()).Check(nullptr, {"GET"}), nullptr);
}

// Entries with no command or no message are dropped; a later veto for a command
// replaces an earlier one.
TEST(VetoesTest, BuildingDropsEmptyEntries) {
  auto v = Vetoes::Decode("GET→\n: →No.\n: DROP→Not here.");
  EXPECT_EQ(v->Marshal(), std::make_pair(std::string("veto"), std::string("DROP→Not here.")));

  auto twice = NewVetoes({NewVeto("get", "One."), nullptr, NewVeto("GET", "Two.")});
  EXPECT_EQ(Said(twice->Check(nullptr, {"GET"})), "Two.");
}

// Every attribute offering the capability is collected, in attribute order, and the
// first veto found is the one a command shows.
TEST(VetoesTest, FindAllVetoesByCapability) {
  auto door = NewThing(std::make_unique<Grumpy>(), NewName("a door"),
                       NewVetoes({NewVeto("OPEN", "It is stuck.")}));
  std::vector<has::Vetoes*> all = FindAllVetoes(door);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(Said(all[0]->Check(nullptr, {"OPEN"})), "Grr.");
  EXPECT_EQ(Said(all[1]->Check(nullptr, {"OPEN"})), "It is stuck.");
  // The lookup of the kind finds the first of them.
  EXPECT_EQ(&has::FindVetoes(door), all[0]);

  EXPECT_THAT(FindAllVetoes(NewThing(NewName("a rock"))), IsEmpty());
  EXPECT_THAT(FindAllVetoes(has::ThingPtr()), IsEmpty());
}

// Free empties the map; a copy keeps its own vetoes.
TEST(VetoesTest, CopyAndFree) {
  auto t = NewThing(NewVetoes({NewVeto("GET", "No.")}));
  has::Vetoes& original = has::FindVetoes(t);
  has::AttributePtr copy = original.Copy();
  t->Free();
  EXPECT_EQ(original.Check(nullptr, {"GET"}), nullptr);
  auto& copied = *copy->As<has::Vetoes>();
  EXPECT_EQ(Said(copied.Check(nullptr, {"GET"})), "No.");
  EXPECT_EQ(copied.Parent(), nullptr);
}

}  // namespace
}  // namespace veskar::attr
