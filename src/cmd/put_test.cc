// Tests of PUT and TAKE.
#include <gtest/gtest.h>

#include "attr/cleanup.h"
#include "attr/narrative.h"
#include "attr/reset.h"
#include "attr/slotable.h"
#include "cmd/carry_test.h"

namespace veskar::cmd::carry_test {
namespace {

bool CleanupPending(const has::ThingPtr& t) {
  return dynamic_cast<attr::CleanupAttr&>(has::FindCleanup(t)).Timer().Pending();
}

// Ann carries a ball and a bag; a chest stands in the hall.
class PutTest : public CarryTest {
 protected:
  has::ThingPtr ball_ = Put(Item("a ball", {"BALL"}, attr::NewCleanup(1h, 0s)), ann_.thing);
  has::ThingPtr bag_ = Put(Item("a bag", {"BAG"}, attr::NewInventory()), ann_.thing);
  has::ThingPtr chest_ = Put(Item("a chest", {"CHEST"}, attr::NewInventory()), hall_);
};

// Until one container is settled nothing moves and only ann hears about it.
TEST_F(PutTest, SettlingTheContainer) {
  Put(Item("a box", {"CHEST"}, attr::NewInventory()), hall_);
  Put(Item("a ball", {"BALL"}), hall_);
  bag_->Add(Veto("PUTIN", "The bag is sewn shut."));
  struct Case {
    const char* line;
    const char* reply;
  };
  const Case put[] = {
      {"put", nullptr},
      {"put foo", "You have no 'FOO' to put into anything."},
      {"put ball foo", "You see no 'FOO' to put things into."},
      {"put 5th ball", "You don't have that many 'BALL' to put into anything."},
      {"put ball 3rd chest", "You don't see that many 'CHEST' to put things into."},
      {"put all ball", "You go to put things into... something?"},
      {"put ball all chest", "You can only put things into one container at a time."},
      {"put ball", "What did you want to put a ball into?"},
      {"put chest", "Did you want to put something into a chest?"},
      {"put bag ball", "A ball isn't something you can put things in."},
      {"put ball bag", "The bag is sewn shut."},
  };
  for (const Case& c : put) {
    Run(c.line);
    EXPECT_EQ(Ann(), c.reply ? ActorGets({Bad(c.reply)})
                             : ActorGets({Info("You go to put something into something else...")}))
        << c.line;
    EXPECT_EQ(Bob(), "") << c.line;
  }
  const Case take[] = {
      {"take", nullptr},
      {"take foo", "What did you want to take 'FOO' out of?"},
      {"take ball foo", "You see no 'FOO' to take things out of."},
      {"take 5th ball", "What did you want to take 'BALL' out of?"},
      {"take ball 3rd chest", "You don't see that many 'CHEST' to take things out of."},
      {"take all ball", "You go to take things out of... something?"},
      {"take ball all chest", "You can only take things from one container at a time."},
      {"take ball", "You cannot take anything from the ball."},
      {"take chest", "Did you want to take something from the chest?"},
      {"take bag ball", "You cannot take anything from the ball."},
  };
  for (const Case& c : take) {
    Run(c.line);
    EXPECT_EQ(Ann(), c.reply
                         ? ActorGets({Bad(c.reply)})
                         : ActorGets({Info("You go to take something out of something else...")}))
        << c.line;
    EXPECT_EQ(Bob(), "") << c.line;
  }
  EXPECT_EQ(Carried(), (std::vector<std::string>{"a ball", "a bag"}));
}

// Into a carried bag no clean-up starts; into a chest on the floor it does. Observers
// hear once per line.
TEST_F(PutTest, PutIntoCarriedAndLyingContainers) {
  has::ThingPtr cup = Put(Item("a cup", {"CUP"}, attr::NewCleanup(1h, 0s)), ann_.thing);
  Run("put ball cup into bag");
  EXPECT_EQ(Ann(), ActorGets({Good("You put the ball into the bag."),
                              Good("You put the cup into the bag.")}));
  EXPECT_EQ(Bob(), ObserverGets({Info("You see ann put something into a bag.")}));
  EXPECT_EQ(Names(bag_), (std::vector<std::string>{"a ball", "a cup"}));
  EXPECT_FALSE(CleanupPending(ball_));

  Run("put bag in chest");
  EXPECT_EQ(Ann(), ActorGets({Good("You put the bag into the chest.")}));
  Run("take ball out of chest");
  EXPECT_EQ(Ann(), ActorGets({Bad("The chest does not seem to contain 'BALL'.")}));
  Run("take bag out of chest");
  Run("take ball out of bag");
  Run("put ball in chest");
  EXPECT_EQ(Ann(), ActorGets({Good("You put the ball into the chest.")}));
  EXPECT_TRUE(CleanupPending(ball_));
}

// Item-by-item failures: unknown, not enough, the paradox, a veto; the rest still go.
TEST_F(PutTest, PutItemFailures) {
  Put(Item("a lead weight", {"WEIGHT"}, Veto("PUT", "It is far too heavy.")), ann_.thing);
  Run("put foo 2nd ball bag weight ball bag");
  EXPECT_EQ(Ann(),
            ActorGets({Bad("You have no 'FOO' to put into the bag."),
                       Bad("You don't have that many 'BALL' to put into the bag."),
                       Info("It might be interesting to put a bag inside itself, but "
                            "probably paradoxical as well."),
                       Bad("It is far too heavy."), Good("You put the ball into the bag.")}));
  EXPECT_EQ(Bob(), ObserverGets({Info("Ann seems to be trying to turn a bag into a paradox."),
                                 Info("You see ann put something into a bag.")}));
  Run("put bag bag");
  EXPECT_EQ(Bob(), ObserverGets({Info("Ann seems to be trying to turn a bag into a paradox.")}));
}

// A wielded sword is taken out of use first, everyone hearing it; a refused removal
// keeps it out of the bag.
TEST_F(PutTest, PutThingInUse) {
  Put(Item("a sword", {"SWORD"}, attr::NewWieldable({"HAND"})), ann_.thing);
  Put(Item("a ring", {"RING"}, attr::NewWearable({"HAND"}), Veto("REMOVE", "It will not budge.")),
      ann_.thing);
  Run("wield sword");
  Run("wear ring");
  Run("put sword ring in bag");
  EXPECT_EQ(Ann(), ActorGets({Good("You stop wielding the sword."),
                              Good("You put the sword into the bag."), Bad("It will not budge.")}));
  EXPECT_EQ(Bob(), ObserverGets({Info("Ann stops wielding a sword."),
                                 Info("You see ann put something into a bag.")}));
  EXPECT_EQ(Names(bag_), std::vector<std::string>{"a sword"});
}

// TAKE tells the observers at most once that ann rummages and at most once that she
// has trouble; scenery stays.
TEST_F(PutTest, TakeFailures) {
  Put(Item("a statue", {"STATUE"}, attr::NewNarrative()), chest_);
  Put(Item("an idol", {"IDOL"}, attr::NewNarrative()), chest_);
  Put(Item("a coin", {"COIN"}, Veto("TAKE", "The coin is glued down.")), chest_);
  Run("take foo bar statue idol coin 2nd coin baz chest");
  EXPECT_EQ(Ann(), ActorGets({Bad("The chest does not seem to contain 'FOO BAR'."),
                              Bad("For some reason you cannot take the statue from the chest."),
                              Bad("For some reason you cannot take the idol from the chest."),
                              Bad("The coin is glued down."),
                              Bad("There are not that many 'COIN' to take from the chest."),
                              Bad("The chest does not seem to contain 'BAZ'.")}));
  EXPECT_EQ(Bob(),
            ObserverGets({Info("You see ann rummage around in a chest."),
                          Info("You see ann having trouble removing something from a chest.")}));
  EXPECT_EQ(Names(chest_).size(), 3u);
}

// TAKE moves things out into the inventory, stops their clean-up and takes a copy of a
// spawn point.
TEST_F(PutTest, TakeOut) {
  Run("put ball in chest");
  ASSERT_TRUE(CleanupPending(ball_));
  has::ThingPtr pie =
      Put(Item("a pie", {"PIE"}, attr::NewReset(1h, 0s, /*spawn=*/true, /*wait=*/false)), chest_);
  pie->SetOrigins();
  Run("take ball pie from chest");
  EXPECT_EQ(Ann(), ActorGets({Good("You take the ball out of the chest."),
                              Good("You take the pie out of the chest.")}));
  EXPECT_EQ(Bob(), ObserverGets({Info("You see ann take something out of a chest.")}));
  EXPECT_FALSE(CleanupPending(ball_));
  EXPECT_EQ(Carried(), (std::vector<std::string>{"a bag", "a ball", "a pie"}));
  EXPECT_TRUE(has::FindInventory(chest_).Contents().empty());
  EXPECT_EQ(has::FindInventory(chest_).Disabled(), std::vector<has::ThingPtr>{pie});
}

// Another player's things: nothing goes into bob, and what is taken from him is no
// longer in use on his body.
TEST_F(PutTest, OtherPlayerAsContainer) {
  Run("put ball into bob");
  EXPECT_EQ(Ann(), ActorGets({Bad("You can't put anything into bob!")}));
  has::ThingPtr axe = Put(Item("an axe", {"AXE"}, attr::NewWieldable({"HAND"})), bob_.thing);
  Parse(bob_.thing, "wield axe");
  Run("take axe from bob");
  EXPECT_EQ(Ann(), ActorGets({Good("You take the axe out of bob.")}));
  EXPECT_FALSE(has::FindBody(bob_.thing).Using(axe));
  EXPECT_EQ(has::FindLocate(axe).Where(), &has::FindInventory(ann_.thing));
}

}  // namespace
}  // namespace veskar::cmd::carry_test
