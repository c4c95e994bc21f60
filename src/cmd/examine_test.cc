#include <gtest/gtest.h>

#include <string>

#include "attr/alias.h"
#include "attr/body.h"
#include "attr/description.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/slotable.h"
#include "attr/thing.h"
#include "attr/vetoes.h"
#include "attr/writing.h"
#include "cmd/observe_test.h"

namespace veskar::cmd::observe_test {
namespace {

// A red ball and a blue ball on the floor, a sign with writing and a bag holding a
// coin carried by ann.
class ExamineTest : public ObserveTest {
 protected:
  ExamineTest() {
    Put(attr::NewThing(attr::NewName("a red ball"), attr::NewAlias({"+RED", "BALL"}),
                       attr::NewDescription("It is round.")),
        hall_);
    Put(attr::NewThing(attr::NewName("a blue ball"), attr::NewAlias({"+BLUE", "BALL"})), hall_);
    Put(attr::NewThing(attr::NewName("a sign"), attr::NewAlias({"SIGN"}),
                       attr::NewWriting("Keep out!"),
                       attr::NewVetoes({attr::NewVeto("READ", "Not for you.")})),
        hall_);
    has::ThingPtr bag =
        attr::NewThing(attr::NewName("a bag"), attr::NewAlias({"BAG"}), attr::NewInventory());
    Put(attr::NewThing(attr::NewName("a coin"), attr::NewAlias({"COIN"})), bag);
    Put(bag, ann_.thing);
  }
};

// Naming nothing, too many or more than one thing is refused in red with the phrase
// as typed (upper-cased), and nobody else hears of it.
TEST_F(ExamineTest, BadNames) {
  struct Case {
    const char* line;
    const char* reply;
  };
  const Case cases[] = {
      {"examine", "\x1b[33mYou examine this and that, find nothing special."},
      {"exam foo", "\x1b[31mYou see no 'FOO' to examine."},
      {"exam red foo", "\x1b[31mYou see no 'RED FOO' to examine."},
      {"exam foo ball", "\x1b[31mYou see no 'FOO BALL' to examine."},
      {"exam 5th ball", "\x1b[31mThere are not that many 'BALL' to examine."},
      {"exam all ball", "\x1b[31mYou can only examine one thing at a time."},
      {"read", "\x1b[33mDid you want to read something specific?"},
      {"read the foo", "\x1b[31mYou see no 'FOO' to read."},
      {"read red foo", "\x1b[31mYou see no 'RED FOO' to read."},
      {"read 3rd ball", "\x1b[31mThere are not that many 'BALL' to read."},
      {"read 2 ball", "\x1b[31mYou can only read one thing at a time."},
      {"read red ball", "\x1b[31mYou see no writing on the red ball to read."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ann(c.line), std::string(c.reply) + "\n|") << c.line;
    EXPECT_EQ(Heard(bob_), "") << c.line;
  }
}

// An item on the floor: its name and descriptions for the actor (the green stops at
// the line end), and for observers a sentence ending right after its name.
TEST_F(ExamineTest, ItemOnTheFloor) {
  EXPECT_EQ(Ann("examine the red ball"),
            "\x1b[32mYou examine the red ball.\x1b[0m\nIt is round.\n|");
  EXPECT_EQ(Heard(bob_), "\n\x1b[33mAnn studies a red ball.\n|");
  // Writing describes itself; an item without a name is "something".
  Put(attr::NewThing(attr::NewAlias({"STONE"})), hall_);
  EXPECT_EQ(Ann("exam sign"),
            "\x1b[32mYou examine the sign.\x1b[0m\nIt has something written on it.\n|");
  // With nothing to add, the line after the heading stays empty.
  EXPECT_EQ(Ann("exam stone"), "\x1b[32mYou examine something.\x1b[0m\n\n|");
  EXPECT_EQ(Heard(bob_), "\n\x1b[33mAnn studies something.\n|");
}

// A carried container lists what it holds; observers hear that it is carried.
TEST_F(ExamineTest, CarriedContainer) {
  EXPECT_EQ(Ann("exam bag"), "\x1b[32mYou examine the bag.\x1b[0m\nIt contains a coin.\n|");
  EXPECT_EQ(Heard(bob_), "\n\x1b[33mAnn studies a bag they are carrying.\n|");
}

// A veto of the thing, or else of the location, refuses EXAMINE (and EXAM) before
// anybody else hears anything.
TEST_F(ExamineTest, Vetoes) {
  hall_->Add(attr::NewVetoes({attr::NewVeto("EXAM", "It is too dark.")}));
  EXPECT_EQ(Ann("exam blue ball"), "\x1b[31mIt is too dark.\n|");
  Put(attr::NewThing(attr::NewName("a ghost"), attr::NewAlias({"GHOST"}),
                     attr::NewVetoes({attr::NewVeto("EXAMINE", "It fades from view.")})),
      hall_);
  EXPECT_EQ(Ann("examine ghost"), "\x1b[31mIt fades from view.\n|");
  EXPECT_EQ(Heard(bob_), "");
}

// A player's worn, wielded and held things: worn ones in one sentence; wielded and
// held ones in another, each name saying how it is used when both kinds are there,
// sorted so the held ones come first. The player examined is told; the others hear
// who was studied.
TEST_F(ExamineTest, PlayerWithEquipment) {
  TestPlayer cat = NewPlayer("Cat", attr::NewBody({"BODY", "HAND", "HAND"}),
                             attr::NewDescription("A tall woman."));
  auto body = [&]() -> has::Body& { return has::FindBody(cat.thing); };
  has::ThingPtr cloak = attr::NewThing(attr::NewName("a cloak"), attr::NewWearable({"BODY"}));
  has::ThingPtr sword = attr::NewThing(attr::NewName("a sword"), attr::NewWieldable({"HAND"}));
  has::ThingPtr torch = attr::NewThing(attr::NewName("a torch"), attr::NewHoldable({"HAND"}));
  for (const has::ThingPtr& t : {cloak, sword, torch}) Put(t, cat.thing);

  EXPECT_EQ(Ann("exam cat"), "\x1b[32mYou examine Cat.\x1b[0m\nA tall woman.\n|");
  ASSERT_TRUE(body().Wield(has::FindWieldable(sword)));
  EXPECT_EQ(Ann("exam cat"),
            "\x1b[32mYou examine Cat.\x1b[0m\nA tall woman. They are wielding a sword.\n|");
  ASSERT_TRUE(body().Wear(has::FindWearable(cloak)));
  ASSERT_TRUE(body().Hold(has::Find<has::Holdable>(torch)));
  Heard(cat);
  Heard(bob_);
  EXPECT_EQ(Ann("exam cat"),
            "\x1b[32mYou examine Cat.\x1b[0m\nA tall woman. They are wearing a cloak. "
            "They are holding a torch and wielding a sword.\n|");
  EXPECT_EQ(Heard(cat), "\n\x1b[33mAnn studies you.\n|");
  EXPECT_EQ(Heard(bob_), "\n\x1b[33mAnn studies Cat.\n|");
  body().Remove(sword);
  EXPECT_EQ(Ann("exam cat"),
            "\x1b[32mYou examine Cat.\x1b[0m\nA tall woman. They are wearing a cloak. "
            "They are holding a torch.\n|");
}

// Examining oneself is not also being studied by oneself.
TEST_F(ExamineTest, Yourself) {
  EXPECT_EQ(Ann("exam ann"), "\x1b[32mYou examine Ann.\x1b[0m\nIt contains a bag.\n|");
  EXPECT_EQ(Heard(bob_), "\n\x1b[33mAnn studies Ann.\n|");
}

// READ shows the writing under a green heading and ignores vetoes (the sign vetoes
// READ); observers hear the thing's plain name.
TEST_F(ExamineTest, Read) {
  EXPECT_EQ(Ann("read the sign"), "\x1b[32mYou read the sign.\x1b[0m\nKeep out!\n|");
  EXPECT_EQ(Heard(bob_), "\n\x1b[33mYou see Ann read a sign.\n|");
}

}  // namespace
}  // namespace veskar::cmd::observe_test
