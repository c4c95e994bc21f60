#include "attr/exits.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/fake_kinds_test.h"
#include "attr/init.h"
#include "attr/inventory.h"
#include "attr/thing.h"
#include "recordjar/decode/decode.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testing::Named;

// Direction codes used below.
constexpr uint8_t kNorth = 0, kEast = 2, kSouth = 4, kWest = 6, kUp = 8, kDown = 9;

has::ThingPtr Location(std::string name) {
  return NewThing(Named(std::move(name)), NewInventory(), NewExits());
}
has::Inventory* Inv(const has::ThingPtr& t) { return &has::FindInventory(t); }
has::Exits& ExitsOf(const has::ThingPtr& t) { return has::FindExits(t); }

// The names of the locations in each ring.
std::vector<std::vector<std::string>> Names(
    const std::vector<std::vector<has::Inventory*>>& rings) {
  std::vector<std::vector<std::string>> out;
  for (const auto& ring : rings) {
    auto& names = out.emplace_back();
    for (has::Inventory* i : ring) names.push_back(has::FindName(i->Parent()).Name("?"));
  }
  return out;
}

class ExitsTest : public ::testing::Test {
 protected:
  void SetUp() override { Init(); }
  void TearDown() override {
    for (auto& t : made_) t->Free();
  }
  has::ThingPtr Make(std::string name) { return made_.emplace_back(Location(std::move(name))); }
  std::vector<has::ThingPtr> made_;
};

// The exits sentence for none, one, two and three exits, named in code order
// whatever order they were linked in.
TEST_F(ExitsTest, ListSentence) {
  struct Case {
    std::vector<uint8_t> links;
    std::string text;
  };
  const Case cases[] = {
      {{}, "You can see no immediate exits from here."},
      {{kWest}, "The only exit you can see from here is west."},
      {{kDown, kUp}, "You can see exits up and down."},
      {{kSouth, kNorth, kEast}, "You can see exits north, east and south."},
  };
  auto there = Make("there");
  for (const auto& c : cases) {
    Exits exits;
    for (uint8_t d : c.links) exits.Link(d, Inv(there));
    EXPECT_EQ(exits.List(), c.text);
  }
  EXPECT_EQ(ExitsOf(nullptr).List(), "You can see no immediate exits from here.");
}

// Links replace, clear with null or an absent inventory, and ignore codes above 9.
TEST_F(ExitsTest, LinkAndLeadsTo) {
  auto a = Make("a"), b = Make("b");
  Exits exits;
  exits.Link(kEast, Inv(a));
  exits.Link(kEast, Inv(b));
  exits.Link(kUp, Inv(a));
  exits.Link(10, Inv(a));
  EXPECT_EQ(exits.LeadsTo(kEast), Inv(b));
  EXPECT_EQ(exits.LeadsTo(10), nullptr);
  EXPECT_EQ(exits.LeadsTo(255), nullptr);
  EXPECT_THAT(exits.Surrounding(), ElementsAre(Inv(b), Inv(a)));

  exits.Link(kUp, &has::Absent<has::Inventory>());
  exits.Unlink(kEast);
  EXPECT_THAT(exits.Surrounding(), IsEmpty());
  EXPECT_THAT(ExitsOf(nullptr).Surrounding(), IsEmpty());
}

// Ring m holds the places first reached after m moves, breadth first and in
// direction-code order; a place already reached, or reached twice in one ring, is
// listed once.
TEST_F(ExitsTest, WithinRings) {
  // A - B - C - D along east and west.
  auto a = Make("A"), b = Make("B"), c = Make("C"), d = Make("D");
  ExitsOf(a).Link(kEast, Inv(b));
  ExitsOf(b).Link(kWest, Inv(a));
  ExitsOf(b).Link(kEast, Inv(c));
  ExitsOf(c).Link(kWest, Inv(b));
  ExitsOf(c).Link(kEast, Inv(d));
  ExitsOf(d).Link(kWest, Inv(c));
  using Rings = std::vector<std::vector<std::string>>;
  EXPECT_EQ(Names(ExitsOf(b).Within(2, Inv(b))), (Rings{{"B"}, {"C", "A"}, {"D"}}));
  EXPECT_EQ(Names(ExitsOf(b).Within(0, Inv(b))), (Rings{{"B"}}));
  EXPECT_EQ(Names(ExitsOf(b).Within(4, Inv(b))), (Rings{{"B"}, {"C", "A"}, {"D"}, {}, {}}));
  // Within ignores its receiver: the absent Exits walks the same map.
  EXPECT_EQ(Names(ExitsOf(nullptr).Within(2, Inv(b))), (Rings{{"B"}, {"C", "A"}, {"D"}}));

  // A place whose only exit leads back to itself.
  auto loop = Make("loop");
  ExitsOf(loop).Link(kNorth, Inv(loop));
  EXPECT_EQ(Names(ExitsOf(loop).Within(1, Inv(loop))), (Rings{{"loop"}, {}}));

  // Two ways into one place: top reaches left and right, both of which lead down to
  // bottom, which must not be listed (and so locked) twice.
  auto top = Make("top"), left = Make("left"), right = Make("right"), bottom = Make("bottom");
  ExitsOf(top).Link(kWest, Inv(left));
  ExitsOf(top).Link(kEast, Inv(right));
  ExitsOf(left).Link(kSouth, Inv(bottom));
  ExitsOf(right).Link(kSouth, Inv(bottom));
  EXPECT_EQ(Names(ExitsOf(top).Within(2, Inv(top))),
            (Rings{{"top"}, {"right", "left"}, {"bottom"}}));
}

// AutoLink links both ways; AutoUnlink takes both links away again, but leaves a
// way back that leads elsewhere.
TEST_F(ExitsTest, AutoLinkBothWays) {
  auto a = Make("a"), b = Make("b"), c = Make("c");
  ExitsOf(a).AutoLink(kUp, Inv(b));
  EXPECT_EQ(ExitsOf(a).LeadsTo(kUp), Inv(b));
  EXPECT_EQ(ExitsOf(b).LeadsTo(kDown), Inv(a));
  ExitsOf(a).AutoUnlink(kUp);
  EXPECT_EQ(ExitsOf(a).LeadsTo(kUp), nullptr);
  EXPECT_EQ(ExitsOf(b).LeadsTo(kDown), nullptr);

  ExitsOf(a).Link(kNorth, Inv(b));
  ExitsOf(b).Link(kSouth, Inv(c));
  ExitsOf(a).AutoUnlink(kNorth);
  EXPECT_EQ(ExitsOf(b).LeadsTo(kSouth), Inv(c));
}

// The record: EXIT or EXITS builds an Exits with no links; written back as "exit"
// for one link and "exits" for more, naming each destination by its thing's UID.
TEST_F(ExitsTest, MarshalAndRecord) {
  auto here = Make("here"), north = Make("north room"), up = Make("attic");
  for (const char* field : {"EXIT", "EXITS"}) {
    auto t = NewThing();
    t->Unmarshal(-1, {{field, "N→L1 S→L2"}});
    EXPECT_TRUE(has::FindExits(t).Found()) << field;
    EXPECT_THAT(has::FindExits(t).Surrounding(), IsEmpty());
    t->Free();
  }

  auto& exits = ExitsOf(here);
  exits.Link(kNorth, Inv(north));
  auto [name, data] = exits.Marshal();
  EXPECT_EQ(name, "exit");
  EXPECT_EQ(recordjar::decode::PairList(data),
            (std::map<std::string, std::string>{{"NORTH", north->UID()}}));

  exits.Link(kUp, Inv(up));
  std::tie(name, data) = exits.Marshal();
  EXPECT_EQ(name, "exits");
  EXPECT_EQ(recordjar::decode::PairList(data),
            (std::map<std::string, std::string>{{"NORTH", north->UID()}, {"UP", up->UID()}}));
}

// A copy has the same links, to the same places; Free clears every link.
TEST_F(ExitsTest, CopyAndFree) {
  auto a = Make("a"), b = Make("b");
  Exits exits;
  exits.Link(kEast, Inv(a));
  exits.Link(kDown, Inv(b));
  has::AttributePtr copy = exits.Copy();
  auto* copied = copy->As<has::Exits>();
  ASSERT_NE(copied, nullptr);
  EXPECT_THAT(copied->Surrounding(), ElementsAre(Inv(a), Inv(b)));
  exits.Free();
  EXPECT_THAT(exits.Surrounding(), IsEmpty());
  EXPECT_THAT(copied->Surrounding(), ElementsAre(Inv(a), Inv(b)));
}

// The dump names each link in code order with its inventory and place name.
TEST_F(ExitsTest, Dump) {
  auto here = Make("here"), north = Make("north room");
  auto nameless = made_.emplace_back(NewThing(NewInventory()));
  ExitsOf(here).Link(kSouth, Inv(nameless));
  ExitsOf(here).Link(kNorth, Inv(north));
  text::tree::Tree tree;
  ExitsOf(here).Dump(tree.Branch());
  EXPECT_THAT(
      tree.Render(),
      MatchesRegex("`- 0x[0-9a-f]+ \\*attr\\.Exits - north: " + Address(Inv(north)) +
                   " \"north room\", south: " + Address(Inv(nameless)) + " \"Somewhere\"\n"));
}

}  // namespace
}  // namespace veskar::attr
