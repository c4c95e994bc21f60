#include "attr/barrier.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/exits.h"
#include "attr/fake_kinds_test.h"
#include "attr/init.h"
#include "attr/thing.h"
#include "config/config.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using ::testing::ElementsAre;
using testing::FakeAlias;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testing::Named;

constexpr uint8_t kNorth = 0, kEast = 2;

has::ThingPtr Actor(std::vector<std::string> aliases) {
  return NewThing(std::make_unique<FakeAlias>(std::move(aliases)));
}

class BarrierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Init();
    config::ResetDefaults();
    log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override { log::SetSink(nullptr); }
  std::vector<std::string> lines_;
};

// Denied aliases are stopped going that way unless an alias is also allowed; aliases
// in neither set pass, and so do other directions, other words and no words.
TEST_F(BarrierTest, AllowAndDeny) {
  auto guard = NewThing(Named("a burly guard"), NewBarrier(kEast, {"guard"}, {"player"}));
  has::Vetoes& vetoes = *guard->FindAttrs<has::Vetoes>().at(0);
  struct Case {
    std::vector<std::string> aliases;
    std::vector<std::string> cmds;
    bool vetoed;
  };
  const Case cases[] = {
      {{"PLAYER", "BOB"}, {"E"}, true},
      {{"PLAYER", "BOB"}, {"east"}, true},
      {{"BOB", "PLAYER"}, {"EAST", "MORE"}, true},
      {{"PLAYER", "GUARD"}, {"E"}, false},
      {{"GUARD", "PLAYER"}, {"E"}, false},
      {{"BOB"}, {"E"}, false},
      {{}, {"E"}, false},
      {{"PLAYER"}, {"W"}, false},
      {{"PLAYER"}, {"GET"}, false},
      {{"PLAYER"}, {}, false},
  };
  for (const auto& c : cases) {
    auto actor = Actor(c.aliases);
    has::VetoPtr veto = vetoes.Check(actor, has::Commands(c.cmds));
    EXPECT_EQ(veto != nullptr, c.vetoed)
        << ::testing::PrintToString(c.aliases) << " " << ::testing::PrintToString(c.cmds);
    if (veto != nullptr) {
      EXPECT_EQ(veto->Command(), text::ToUpper(c.cmds[0]));
      EXPECT_EQ(veto->Message(), "You cannot go east, a burly guard is blocking your way.");
    }
  }
  // An actor with no Alias attribute passes.
  EXPECT_EQ(vetoes.Check(NewThing(), {"E"}), nullptr);
}

// A barrier on a location is invisible: "something" blocks the way.
TEST_F(BarrierTest, OnLocationIsSomething) {
  auto room = NewThing(Named("the hall"), NewExits(), NewBarrier(kNorth, {}, {"PLAYER"}));
  has::VetoPtr veto = room->FindAttrs<has::Vetoes>().at(0)->Check(Actor({"PLAYER"}), {"N"});
  ASSERT_NE(veto, nullptr);
  EXPECT_EQ(veto->Message(), "You cannot go north, something is blocking your way.");
  // A barrier on no thing at all refuses in the same words.
  Barrier loose(kNorth, {}, {"PLAYER"});
  EXPECT_EQ(loose.Check(Actor({"PLAYER"}), {"N"})->Message(),
            "You cannot go north, something is blocking your way.");
}

// The record: direction words, comma lists read as keywords, unknown keys logged;
// what is written reads back the same.
TEST_F(BarrierTest, RecordRoundTrip) {
  has::AttributePtr a = Barrier::Decode("exit→east allow→guard,Wizard deny→player,,bob");
  auto* b = dynamic_cast<Barrier*>(a.get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Direction(), kEast);
  EXPECT_THAT(b->Allowed(), ElementsAre("GUARD", "WIZARD"));
  EXPECT_THAT(b->Denied(), ElementsAre("BOB", "PLAYER"));
  EXPECT_THAT(lines_, IsEmpty());

  auto [name, data] = NewBarrier(kEast, {"guard", "wizard"}, {"player", "bob"})->Marshal();
  EXPECT_EQ(name, "barrier");
  EXPECT_EQ(recordjar::decode::PairList(data),
            (std::map<std::string, std::string>{
                {"EXIT", "EAST"}, {"ALLOW", "GUARD,WIZARD"}, {"DENY", "BOB,PLAYER"}}));
  has::AttributePtr read = Barrier::Decode(data);
  auto* back = dynamic_cast<Barrier*>(read.get());
  ASSERT_NE(back, nullptr);
  EXPECT_THAT(back->Denied(), ElementsAre("BOB", "PLAYER"));

  has::AttributePtr odd = Barrier::Decode("exit→sideways colour→red");
  EXPECT_EQ(dynamic_cast<Barrier*>(odd.get())->Direction(), kNorth);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_THAT(lines_[0], HasSubstr("Barrier.unmarshal unknown attribute: \"COLOUR\": \"RED\""));

  // Nothing to allow or deny reads back as empty sets.
  auto [empty_name, empty] = NewBarrier(kNorth, {}, {})->Marshal();
  has::AttributePtr read_empty = Barrier::Decode(empty);
  auto* none = dynamic_cast<Barrier*>(read_empty.get());
  ASSERT_NE(none, nullptr);
  EXPECT_THAT(none->Allowed(), IsEmpty());
  EXPECT_THAT(none->Denied(), IsEmpty());
}

// Copies keep the settings; the absent value answers empty lists.
TEST_F(BarrierTest, CopyAndAbsent) {
  Barrier b(kEast, {"a"}, {"b", "c"});
  has::AttributePtr copy = b.Copy();
  auto* c = dynamic_cast<Barrier*>(copy.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Direction(), kEast);
  EXPECT_THAT(c->Allowed(), ElementsAre("A"));
  EXPECT_THAT(c->Denied(), ElementsAre("B", "C"));
  has::Barrier& absent = has::FindBarrier(NewThing());
  EXPECT_FALSE(absent.Found());
  EXPECT_THAT(absent.Allowed(), IsEmpty());
}

TEST_F(BarrierTest, Dump) {
  text::tree::Tree tree;
  NewBarrier(kEast, {"guard"}, {"player", "bob"})->Dump(tree.Branch());
  EXPECT_THAT(tree.Render(), MatchesRegex("`- 0x[0-9a-f]+ \\*attr\\.Barrier - exit: \"east\", "
                                          "allow: 1 \\[\"GUARD\"\\], "
                                          "deny: 2 \\[\"BOB\", \"PLAYER\"\\]\n"));
}

}  // namespace
}  // namespace veskar::attr
