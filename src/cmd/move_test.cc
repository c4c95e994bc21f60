#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attr/barrier.h"
#include "attr/door.h"
#include "cmd/cmd.h"
#include "cmd/move_world_test.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace testing;

using Strings = std::vector<std::string>;

// LOOK shows the location's title and tells the observers; this stands in for it in
// binaries that have no LOOK of their own.
void NeedLook() {
  // A handler already registered stays in place, so a binary with its own LOOK keeps it and
  // repeated calls add nothing.
  if (FindHandler("LOOK") != nullptr) return;
  AddHandler(
      [](State& s) {
        s.Msg().Actor().Send("\x1b[36m", has::FindName(s.Where()->Parent()).Name("Somewhere"),
                             "\x1b[0m");
        // A move runs LOOK for the actor alone. If this line leaked out, the exact checks on the
        // other players' output would fail.
        s.Msg().Observer().SendInfo("Someone starts looking around.");
        s.SetOk();
      },
      {"LOOK"});
}

has::Inventory* WhereIs(const has::ThingPtr& t) { return has::FindLocate(t).Where(); }

// A move tells both sides, and only the actor sees the new location.
TEST(MoveTest, GoesThroughAnExit) {
  NeedLook();
  World w(2);
  auto& ann = w.AddPlayer("ann", 0);
  auto& bob = w.AddPlayer("bob", 0);
  auto& cat = w.AddPlayer("cat", 1);
  Parse(ann.thing, "e");
  EXPECT_EQ(WhereIs(ann.thing), Inv(w.rooms[1]));
  // The move and its nested LOOK must arrive as a single write.
  Strings got = ann.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_THAT(got[0], HasSubstr("Room 1"));  // the new location's LOOK
  EXPECT_THAT(bob.Take(), ElementsAre(Seen(kYellow, "You see ann go east.")));
  EXPECT_THAT(cat.Take(), ElementsAre(Seen(kYellow, "You see ann enter.")));

  // The long upper-case word is accepted just like the short "e". The rooms have swapped roles, so
  // cat now sees the departure and bob the arrival.
  Parse(ann.thing, "WEST");
  EXPECT_EQ(WhereIs(ann.thing), Inv(w.rooms[0]));
  EXPECT_THAT(cat.Take(), ElementsAre(Seen(kYellow, "You see ann go west.")));
  EXPECT_THAT(bob.Take(), ElementsAre(Seen(kYellow, "You see ann enter.")));
}

TEST(MoveTest, Refusals) {
  World w(2);
  auto& ann = w.AddPlayer("ann", 0);
  auto& bob = w.AddPlayer("bob", 0);
  // Room 0 has exits, but only to the east, so these two fail for lack of a neighbour. The replies
  // pile up in the recorder and are taken together with the barrier's below.
  Parse(ann.thing, "n");
  Parse(ann.thing, "down");
  // A barrier on the location itself keeps ann (and only ann) from going east.
  w.rooms[0]->Add(attr::NewBarrier(World::kEast, {}, {"ANN"}));
  Parse(ann.thing, "e");
  EXPECT_EQ(WhereIs(ann.thing), Inv(w.rooms[0]));
  Strings got = ann.Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], Actor(kRed, "You can't go north from here!"));
  EXPECT_EQ(got[1], Actor(kRed, "You can't go down from here!"));
  // Only the colour is checked here, since the barrier supplies the wording.
  EXPECT_THAT(got[2], ::testing::StartsWith(std::string(kRed)));
  EXPECT_THAT(bob.Take(), IsEmpty());

  // Somewhere with no exits at all.
  has::ThingPtr cell = attr::NewThing(attr::NewName("Cell"), attr::NewInventory());
  // Moving ann through the inventory runs no command, so it produces no output of its own.
  Inv(w.rooms[0])->Move(ann.thing, Inv(cell));
  Parse(ann.thing, "s");
  EXPECT_THAT(ann.Take(), ElementsAre(Actor(kYellow, "You can't see anywhere to go from here.")));
  // Puts ann back in one of the world's rooms before the fixture takes its players out.
  Inv(cell)->Move(ann.thing, Inv(w.rooms[0]));
}

// A door between rooms 0 and 1 (closed), ann and bob on this side, cat on the far one.
class DoorCmdTest : public ::testing::Test {
 protected:
  DoorCmdTest() {
    door_ = attr::NewThing(attr::NewName("a wooden door"), attr::NewAlias({"DOOR"}),
                           attr::NewDoor(World::kEast, false, {}, {}));
    w_.Put(door_, 0);
    // The far side exists only after this call. It is then found by scanning room 1, where cat
    // already stands, for the thing that has a door attribute.
    has::FindDoor(door_).OtherSide();
    for (const has::ThingPtr& t : Inv(w_.rooms[1])->Everything()) {
      if (has::FindDoor(t).Found()) far_ = t;
    }
  }

  // The world must be declared before the players, because their initialisers call it and keep
  // references into it.
  World w_{2};
  World::Player& ann_ = w_.AddPlayer("ann", 0);
  World::Player& bob_ = w_.AddPlayer("bob", 0);
  World::Player& cat_ = w_.AddPlayer("cat", 1);
  has::ThingPtr door_;
  has::ThingPtr far_;  // the door's other side
};

TEST_F(DoorCmdTest, OpenAndCloseBothSides) {
  NeedLook();
  ASSERT_NE(far_, nullptr);
  Parse(ann_.thing, "e");
  EXPECT_THAT(ann_.Take(),
              ElementsAre(Actor(kRed, "You cannot go east, a wooden door is blocking your way.")));
  EXPECT_EQ(WhereIs(ann_.thing), Inv(w_.rooms[0]));

  Parse(ann_.thing, "open the door");
  // Only the near side was opened, so looking at the far one shows that both share their state.
  EXPECT_TRUE(has::FindDoor(far_).Opened());
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kGreen, "You open the wooden door.")));
  EXPECT_THAT(bob_.Take(), ElementsAre(Seen(kYellow, "Ann opens a wooden door.")));
  EXPECT_THAT(cat_.Take(), ElementsAre(Seen(kYellow, "A wooden door opens.")));

  // Already open: information, not a refusal, and nobody else hears of it.
  Parse(ann_.thing, "open door");
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kYellow, "The wooden door is already open.")));
  EXPECT_THAT(bob_.Take(), IsEmpty());

  // Now the way is free.
  Parse(ann_.thing, "e");
  EXPECT_EQ(WhereIs(ann_.thing), Inv(w_.rooms[1]));
  Parse(ann_.thing, "w");
  // Throws away the output of the walk there and back, so the checks below see only what cat's
  // command causes.
  ann_.Take(), bob_.Take(), cat_.Take();

  // Closed from the far side, by cat.
  Parse(cat_.thing, "close door");
  EXPECT_TRUE(has::FindDoor(door_).Closed());
  EXPECT_THAT(cat_.Take(), ElementsAre(Actor(kGreen, "You close the wooden door.")));
  EXPECT_THAT(ann_.Take(), ElementsAre(Seen(kYellow, "A wooden door closes.")));
  Parse(cat_.thing, "close door");
  EXPECT_THAT(cat_.Take(), ElementsAre(Actor(kYellow, "The wooden door is already closed.")));
}

// The door's own timer runs OPEN and CLOSE with the door as the actor.
TEST_F(DoorCmdTest, DoorMovesItself) {
  // The door names itself by UID, which is one of its aliases. With the door as actor, both rooms
  // get the same text and no player is named.
  Script(door_, "OPEN " + door_->UID());
  EXPECT_TRUE(has::FindDoor(door_).Opened());
  EXPECT_THAT(ann_.Take(), ElementsAre(Seen(kYellow, "The wooden door opens.")));
  bob_.Take();
  EXPECT_THAT(cat_.Take(), ElementsAre(Seen(kYellow, "The wooden door opens.")));
  // This time the far side acts and the near side is checked, which covers the link in the other
  // direction.
  Script(far_, "CLOSE " + far_->UID());
  EXPECT_TRUE(has::FindDoor(door_).Closed());
  EXPECT_THAT(bob_.Take(), ElementsAre(Seen(kYellow, "The wooden door closes.")));
  EXPECT_THAT(cat_.Take(), ElementsAre(Seen(kYellow, "The wooden door closes.")));
}

// A door whose exit leads back into its own room tells that room once, whether it
// moves by itself or a player moves it.
TEST(DoorLoopCmdTest, ExitIntoItsOwnRoomTellsOnce) {
  World w(1);
  has::FindExits(w.rooms[0]).Link(World::kEast, Inv(w.rooms[0]));
  has::ThingPtr door = attr::NewThing(attr::NewName("a trap door"), attr::NewAlias({"DOOR"}),
                                      attr::NewDoor(World::kEast, true, {}, {}));
  w.Put(door, 0);
  World::Player& ann = w.AddPlayer("ann", 0);
  World::Player& bob = w.AddPlayer("bob", 0);
  Script(door, "CLOSE " + door->UID());
  EXPECT_TRUE(has::FindDoor(door).Closed());
  EXPECT_THAT(ann.Take(), ElementsAre(Seen(kYellow, "The trap door closes.")));
  Parse(ann.thing, "open door");
  EXPECT_THAT(ann.Take(), ElementsAre(Actor(kGreen, "You open the trap door.")));
  EXPECT_THAT(bob.Take(), ElementsAre(Seen(kYellow, "The trap door closes."),
                                      Seen(kYellow, "Ann opens a trap door.")));
}

TEST_F(DoorCmdTest, Refusals) {
  w_.Put(attr::NewThing(attr::NewName("a box"), attr::NewAlias({"BOX"})), 0);
  w_.Put(attr::NewThing(attr::NewName("a box"), attr::NewAlias({"BOX"})), 0);
  w_.Put(attr::NewThing(attr::NewAlias({"ROCK"})), 0);
  // A carried door is no candidate.
  has::FindInventory(ann_.thing)
      .Add(attr::NewThing(attr::NewName("a hatch"), attr::NewAlias({"HATCH"}),
                          attr::NewDoor(World::kEast, false, {}, {})));
  struct Case {
    const char* line;
    std::string want;
  };
  const Case cases[] = {
      {"open", Actor(kYellow, "What did you want to open?")},
      {"close", Actor(kYellow, "What did you want to close?")},
      {"open red foo", Actor(kRed, "You see no 'RED FOO' here to open.")},
      {"close red foo", Actor(kRed, "You see no 'FOO' here to close.")},
      {"open hatch", Actor(kRed, "You see no 'HATCH' here to open.")},
      {"open 3rd box", Actor(kRed, "There are not that many 'BOX' here to open.")},
      {"close 3rd box", Actor(kRed, "There are not that many 'BOX' here to close.")},
      {"open all box", Actor(kRed, "You can only open one thing at a time.")},
      {"close all box", Actor(kRed, "You can only close one thing at a time.")},
      {"open bob", Actor(kRed, "You cannot open bob.")},
      {"open box", Actor(kRed, "You cannot open the box.")},
      {"open rock", Actor(kRed, "You cannot open something.")},
      // A nameless thing is named by the words as typed.
      {"close the Rock", Actor(kRed, "You cannot close the Rock.")},
      {"close door", Actor(kYellow, "The wooden door is already closed.")},
  };
  for (const Case& c : cases) {
    Parse(ann_.thing, c.line);
    EXPECT_THAT(ann_.Take(), ElementsAre(c.want)) << c.line;
  }
  EXPECT_THAT(bob_.Take(), IsEmpty());
  EXPECT_THAT(cat_.Take(), IsEmpty());
  EXPECT_TRUE(has::FindDoor(door_).Closed());
}

}  // namespace
}  // namespace veskar::cmd
