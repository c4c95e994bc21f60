#include "attr/inventory.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/fake_kinds_test.h"
#include "attr/init.h"
#include "attr/locate.h"
#include "attr/thing.h"
#include "config/config.h"
#include "recordjar/encode/encode.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using ::testing::ElementsAre;
using testing::FakeAlias;
using testing::FakeNarrative;
using testing::FakePlayer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testing::Named;

has::ThingPtr Item(std::string name) { return NewThing(Named(std::move(name))); }
has::ThingPtr Player(std::string name) {
  return NewThing(Named(std::move(name)), std::make_unique<FakePlayer>());
}
has::ThingPtr Scenery(std::string name) {
  return NewThing(Named(std::move(name)), std::make_unique<FakeNarrative>());
}

// The names of things, in the order given.
std::vector<std::string> Names(const std::vector<has::ThingPtr>& things) {
  std::vector<std::string> out;
  for (const auto& t : things) out.push_back(has::FindName(t).Name("?"));
  return out;
}

class InventoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Init();
    config::ResetDefaults();
  }
  // Adds and enables t in the room.
  void Place(const has::ThingPtr& t) {
    inv_.Add(t);
    inv_.Enable(t);
  }

  has::ThingPtr room_ = NewThing(Named("a room"), NewInventory());
  has::Inventory& inv_ = has::FindInventory(room_);
};

// Added things wait disabled, placed here, until enabled; Enable of a thing that is
// not disabled here adds nothing.
TEST_F(InventoryTest, AddIsDisabledUntilEnable) {
  auto ball = Item("ball");
  inv_.Add(ball);
  EXPECT_THAT(inv_.Contents(), IsEmpty());
  EXPECT_THAT(Names(inv_.Disabled()), ElementsAre("ball"));
  EXPECT_EQ(has::FindLocate(ball).Where(), &inv_);
  EXPECT_EQ(has::FindLocate(ball).Origin(), nullptr);

  inv_.Enable(ball);
  EXPECT_THAT(Names(inv_.Contents()), ElementsAre("ball"));
  EXPECT_THAT(inv_.Disabled(), IsEmpty());

  inv_.Enable(Item("stray"));
  EXPECT_THAT(Names(inv_.Everything()), ElementsAre("ball"));
}

// Players go to players (even narrative ones), scenery to narratives, the rest to
// contents; Everything lists them in that order, oldest first, and a thing moved out
// and back becomes the last of its list.
TEST_F(InventoryTest, ListsKeepOrderOfArrival) {
  auto odd =
      NewThing(Named("odd"), std::make_unique<FakePlayer>(), std::make_unique<FakeNarrative>());
  for (const auto& t :
       {Item("cup"), Scenery("tree"), Player("bob"), Item("hat"), odd, Scenery("rock")}) {
    Place(t);
  }
  EXPECT_THAT(Names(inv_.Players()), ElementsAre("bob", "odd"));
  EXPECT_THAT(Names(inv_.Narratives()), ElementsAre("tree", "rock"));
  EXPECT_THAT(Names(inv_.Everything()), ElementsAre("bob", "odd", "cup", "hat", "tree", "rock"));

  auto cup = inv_.Contents()[0];
  auto other = NewThing(NewInventory());
  inv_.Move(cup, &has::FindInventory(other));
  has::FindInventory(other).Move(cup, &inv_);
  EXPECT_THAT(Names(inv_.Contents()), ElementsAre("hat", "cup"));
}

// Disable takes a thing out of play; Remove unlinks only disabled things but always
// clears the thing's place.
TEST_F(InventoryTest, DisableAndRemove) {
  auto bob = Player("bob");
  auto tree = Scenery("tree");
  auto ball = Item("ball");
  Place(bob);
  Place(tree);
  Place(ball);

  inv_.Disable(tree);
  inv_.Disable(bob);
  EXPECT_THAT(Names(inv_.Disabled()), ElementsAre("tree", "bob"));
  EXPECT_THAT(Names(inv_.Everything()), ElementsAre("ball"));

  inv_.Remove(ball);  // still enabled: stays listed, but is nowhere
  EXPECT_THAT(Names(inv_.Contents()), ElementsAre("ball"));
  EXPECT_EQ(has::FindLocate(ball).Where(), nullptr);

  inv_.Remove(tree);
  EXPECT_THAT(Names(inv_.Disabled()), ElementsAre("bob"));
  EXPECT_EQ(has::FindLocate(tree).Where(), nullptr);
}

// Move keeps a thing's list and state; moving to the same inventory or to none does
// nothing, not even to the order.
TEST_F(InventoryTest, MoveKeepsState) {
  auto box = NewThing(Named("box"), NewInventory());
  has::Inventory& dest = has::FindInventory(box);
  auto ball = Item("ball");
  auto cup = Item("cup");
  auto key = Item("key");
  Place(ball);
  Place(cup);
  inv_.Add(key);

  inv_.Move(key, &dest);
  EXPECT_THAT(Names(dest.Disabled()), ElementsAre("key"));
  EXPECT_EQ(has::FindLocate(key).Where(), &dest);

  inv_.Move(ball, &inv_);
  inv_.Move(ball, nullptr);
  inv_.Move(ball, &has::Absent<has::Inventory>());
  EXPECT_THAT(Names(inv_.Contents()), ElementsAre("ball", "cup"));
  EXPECT_EQ(has::FindLocate(ball).Where(), &inv_);

  dest.Move(ball, &inv_);  // not there: nothing changes
  EXPECT_EQ(has::FindLocate(ball).Where(), &inv_);
}

// The text of a container's contents.
TEST_F(InventoryTest, List) {
  struct Case {
    std::vector<std::string> items;  // "~name" for scenery
    bool narrative_container;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, false, "It is empty."},
      {{"~a tree"}, false, "It is empty."},
      {{"~a tree"}, true, ""},
      {{"a ball"}, false, "It contains a ball."},
      {{"a ball", "", "~a tree"}, false, "It contains:\n  a ball\n  Something"},
  };
  for (const Case& c : cases) {
    auto box = c.narrative_container ? NewThing(NewInventory(), std::make_unique<FakeNarrative>())
                                     : NewThing(NewInventory());
    has::Inventory& inv = has::FindInventory(box);
    for (const std::string& name : c.items) {
      auto t = name.starts_with("~") ? Scenery(name.substr(1)) : Item(name);
      inv.Add(t);
      inv.Enable(t);
    }
    EXPECT_EQ(inv.List(), c.want) << ::testing::PrintToString(c.items);
  }
  EXPECT_EQ(has::Absent<has::Inventory>().List(), "");
}

// Crowded from one player more than the crowd size; Empty ignores scenery and
// disabled things; Occupied counts players.
TEST_F(InventoryTest, CrowdedEmptyOccupied) {
  Place(Scenery("tree"));
  inv_.Add(Item("hidden"));
  EXPECT_TRUE(inv_.Empty());
  EXPECT_FALSE(inv_.Occupied());

  for (int i = 0; i < 10; ++i) Place(Player("p"));
  EXPECT_FALSE(inv_.Crowded());
  EXPECT_TRUE(inv_.Occupied());
  EXPECT_FALSE(inv_.Empty());
  Place(Player("p11"));
  EXPECT_TRUE(inv_.Crowded());

  config::Inventory.CrowdSize = 20;
  EXPECT_FALSE(inv_.Crowded());
}

// Searches go through players, contents, narratives (oldest first); disabled things
// only through SearchDisabled.
TEST_F(InventoryTest, Search) {
  auto old_ball =
      NewThing(Named("old ball"), std::make_unique<FakeAlias>(std::vector<std::string>{"BALL"}));
  auto new_ball =
      NewThing(Named("new ball"), std::make_unique<FakeAlias>(std::vector<std::string>{"BALL"}));
  auto key = NewThing(Named("key"), std::make_unique<FakeAlias>(std::vector<std::string>{"KEY"}));
  key->Unmarshal(-1, {{"REF", "KEY1"}});
  Place(old_ball);
  Place(new_ball);
  inv_.Add(key);

  EXPECT_EQ(inv_.Search("BALL"), old_ball);
  EXPECT_EQ(inv_.Search("ball"), nullptr);  // aliases are upper case, matched exactly
  EXPECT_EQ(inv_.Search("KEY"), nullptr);
  EXPECT_EQ(inv_.SearchDisabled("KEY"), key);
  EXPECT_EQ(inv_.SearchByRef("KEY1"), nullptr);
  inv_.Enable(key);
  EXPECT_EQ(inv_.SearchByRef("KEY1"), key);
}

// Enabled contents and narratives by UID, disabled things with "!", sorted; players
// are never written.
TEST_F(InventoryTest, Marshal) {
  auto a = Item("a");
  auto b = Item("b");
  auto tree = Scenery("tree");
  Place(a);
  Place(tree);
  Place(Player("bob"));
  inv_.Add(b);
  auto [name, value] = inv_.Marshal();
  EXPECT_EQ(name, "inventory");
  std::vector<std::string> want = {a->UID(), tree->UID(), "!" + b->UID()};
  EXPECT_EQ(value, recordjar::encode::KeywordList(want));
  EXPECT_THAT(value, ::testing::Not(HasSubstr(" " + inv_.Players()[0]->UID())));
}

// Carried follows the chain of holders up to a player; Outermost to the top.
TEST_F(InventoryTest, CarriedAndOutermost) {
  auto coin = Item("coin");
  auto box = NewThing(Named("box"), NewInventory({coin}));
  Place(box);
  has::Inventory& box_inv = has::FindInventory(box);
  EXPECT_FALSE(box_inv.Carried());
  EXPECT_EQ(box_inv.Outermost(), &inv_);
  EXPECT_EQ(inv_.Outermost(), &inv_);

  auto bob = NewThing(Named("bob"), std::make_unique<FakePlayer>(), NewInventory());
  Place(bob);
  inv_.Move(box, &has::FindInventory(bob));
  EXPECT_TRUE(box_inv.Carried());
  EXPECT_EQ(box_inv.Outermost(), &inv_);
  EXPECT_FALSE(has::Absent<has::Inventory>().Carried());
}

// A copy deep-copies contents, narratives and disabled things (each list reversed, as
// every copy arrives newest) and leaves players behind.
TEST_F(InventoryTest, Copy) {
  Place(Item("cup"));
  Place(Item("hat"));
  Place(Scenery("tree"));
  Place(Player("bob"));
  inv_.Add(Item("key"));
  has::AttributePtr copy = inv_.Copy();
  auto& inv = dynamic_cast<has::Inventory&>(*copy);
  EXPECT_NE(inv.LockID(), inv_.LockID());
  EXPECT_THAT(Names(inv.Contents()), ElementsAre("hat", "cup"));
  EXPECT_THAT(Names(inv.Narratives()), ElementsAre("tree"));
  EXPECT_THAT(Names(inv.Disabled()), ElementsAre("key"));
  EXPECT_THAT(inv.Players(), IsEmpty());
  EXPECT_NE(inv.Contents()[0], inv_.Contents()[1]);
  copy->Free();
}

// Freeing a location frees its items and containers recursively, not its players;
// once the location is gone no player is left pointing at it.
TEST_F(InventoryTest, FreeSparesPlayers) {
  auto coin = Item("coin");
  auto box = NewThing(Named("box"), NewInventory({coin}));
  auto bob = Player("bob");
  auto tree = Scenery("tree");
  auto key = Item("key");
  Place(box);
  Place(bob);
  Place(tree);
  inv_.Add(key);
  uint64_t live = ThingCount();

  room_->Free();
  EXPECT_TRUE(box->Freed());
  EXPECT_TRUE(coin->Freed());
  EXPECT_TRUE(tree->Freed());
  EXPECT_TRUE(key->Freed());
  EXPECT_FALSE(bob->Freed());
  EXPECT_EQ(ThingCount(), live - 5);
  EXPECT_EQ(has::FindLocate(coin).Where(), nullptr);

  room_.reset();
  EXPECT_EQ(has::FindLocate(bob).Where(), nullptr);
}

// The inventory's line, then one line per list with its things under it.
TEST_F(InventoryTest, DumpLines) {
  auto ball = Item("ball");
  Place(ball);
  inv_.Add(Item("key"));
  text::tree::Tree tree;
  inv_.Dump(tree.Branch());
  std::string out = tree.Render();
  const std::string hex = "0x[0-9a-f]+";
  EXPECT_THAT(out, MatchesRegex("(.|\n)*" + hex + " \\*attr\\.Inventory - lock ID: " +
                                std::to_string(inv_.LockID()) + ", items: 2\n(.|\n)*"));
  for (const char* list :
       {"players\\) len: 0", "contents\\) len: 1", "narratives\\) len: 0", "disabled\\) len: 1"}) {
    EXPECT_THAT(out, MatchesRegex("(.|\n)*" + hex + " \\*attr\\.list - \\(" + list + "\n(.|\n)*"));
  }
  EXPECT_THAT(out, HasSubstr(ball->String() + " (\"ball\")"));
  EXPECT_LT(out.find("players"), out.find("contents"));
  EXPECT_LT(out.find("contents"), out.find(ball->String()));
  EXPECT_LT(out.find(ball->String()), out.find("narratives"));
}

// Locate's line names both places by their holders' names.
TEST_F(InventoryTest, LocateDump) {
  auto ball = Item("ball");
  Place(ball);
  auto nameless = NewThing(NewInventory());
  has::FindLocate(ball).SetOrigin(&has::FindInventory(nameless));
  text::tree::Tree tree;
  has::FindLocate(ball).Dump(tree.Branch());
  EXPECT_THAT(tree.Render(),
              MatchesRegex(".*0x[0-9a-f]+ \\*attr\\.Locate - origin: " +
                           Address(&has::FindInventory(nameless)) +
                           " \"no name!\", where: " + Address(&inv_) + " \"a room\"\n"));

  Locate nowhere(nullptr);
  text::tree::Tree other;
  nowhere.Dump(other.Branch());
  EXPECT_THAT(other.Render(), HasSubstr("origin: 0x0 \"Nowhere\", where: 0x0 \"Nowhere\""));
}

// A copied Locate keeps both places until an inventory takes the copy.
TEST_F(InventoryTest, LocateCopyKeepsPlaces) {
  auto ball = NewThing(std::make_unique<testing::FakeReset>(false));
  Place(ball);
  ball->SetOrigins();
  auto copy = ball->Copy();
  EXPECT_EQ(has::FindLocate(copy).Where(), &inv_);
  EXPECT_EQ(has::FindLocate(copy).Origin(), &inv_);
  EXPECT_THAT(inv_.Disabled(), IsEmpty());
}

}  // namespace
}  // namespace veskar::attr
