// Tests of GET and DROP.
#include <gtest/gtest.h>

#include "attr/action.h"
#include "attr/cleanup.h"
#include "attr/locate.h"
#include "attr/narrative.h"
#include "attr/on_texts.h"
#include "attr/reset.h"
#include "attr/slotable.h"
#include "cmd/carry_test.h"

namespace veskar::cmd::carry_test {
namespace {

bool CleanupPending(const has::ThingPtr& t) {
  return dynamic_cast<attr::CleanupAttr&>(has::FindCleanup(t)).Timer().Pending();
}
bool ActionPending(const has::ThingPtr& t) {
  return dynamic_cast<attr::ActionAttr&>(has::FindAction(t)).Timer().Pending();
}

using GetTest = CarryTest;

// ALL gets every match in candidate order, each with its own replies.
TEST_F(GetTest, GetAllOfSeveral) {
  for (const char* name : {"a red ball", "a blue ball", "a green ball"}) {
    Put(Item(name, {"BALL"}), hall_);
  }
  Run("get all ball");
  const std::vector<std::string> order = Names(hall_);
  EXPECT_EQ(Ann(), ActorGets({Good("You get the red ball."), Good("You get the blue ball."),
                              Good("You get the green ball.")}));
  EXPECT_EQ(Bob(),
            ObserverGets({Info("You see ann get a red ball."), Info("You see ann get a blue ball."),
                          Info("You see ann get a green ball.")}));
  EXPECT_EQ(Carried().size(), 3u);
  EXPECT_EQ(order, (std::vector<std::string>{"ann", "bob"}));
}

// Each refusal has its own reply and stops only its own phrase; nothing moves.
TEST_F(GetTest, Refusals) {
  Put(Item("a rock", {"ROCK"}), hall_);
  Put(Item("a statue", {"STATUE"}, attr::NewNarrative()), hall_);
  Put(Item("a cursed ring", {"RING"}, Veto("GET", "The ring burns your fingers.")), hall_);
  struct Case {
    const char* line;
    std::string ann;
  };
  const Case cases[] = {
      {"get", ActorGets({Info("You go to get... something?")})},
      {"get foo bar", ActorGets({Bad("You see no 'FOO BAR' to get.")})},
      {"get 2nd rock", ActorGets({Bad("You don't see that many 'ROCK' to get.")})},
      {"get ann", ActorGets({Info("Trying to pick youreself up by your bootlaces?")})},
      {"get bob", ActorGets({Bad("Bob does not want to be picked up!")})},
      {"get statue", ActorGets({Bad("For some reason you cannot get the statue.")})},
      {"get ring", ActorGets({Bad("The ring burns your fingers.")})},
  };
  for (const Case& c : cases) {
    Run(c.line);
    EXPECT_EQ(Ann(), c.ann) << c.line;
    EXPECT_EQ(Bob(), "") << c.line;
  }
  EXPECT_TRUE(Carried().empty());

  // A failed phrase does not stop the others.
  Run("get foo rock");
  EXPECT_EQ(Ann(), ActorGets({Bad("You see no 'FOO' to get."), Good("You get the rock.")}));
  EXPECT_EQ(Carried(), std::vector<std::string>{"a rock"});
}

// GET asks the thing, then the location, then the actor; DROP the thing, the actor,
// then the location.
TEST_F(GetTest, VetoOrder) {
  has::ThingPtr rock = Put(Item("a rock", {"ROCK"}), hall_);
  hall_->Add(attr::NewVetoes(
      {attr::NewVeto("GET", "The hall says no."), attr::NewVeto("DROP", "The hall says no.")}));
  ann_.thing->Add(attr::NewVetoes(
      {attr::NewVeto("GET", "Ann says no."), attr::NewVeto("DROP", "Ann says no.")}));
  Run("get rock");
  EXPECT_EQ(Ann(), ActorGets({Bad("The hall says no.")}));

  has::FindInventory(hall_).Move(rock, &has::FindInventory(ann_.thing));
  Run("drop rock");
  EXPECT_EQ(Ann(), ActorGets({Bad("Ann says no.")}));
  rock->Add(Veto("DROP", "The rock says no."));
  Run("drop rock");
  EXPECT_EQ(Ann(), ActorGets({Bad("The rock says no.")}));
}

// An actor that cannot carry is told so.
TEST_F(GetTest, ActorWithoutInventory) {
  auto out = std::make_shared<Recorder>();
  has::ThingPtr ghost = Put(Item("a ghost", {"GHOST"}, attr::NewPlayer(out)), hall_);
  Put(Item("a rock", {"ROCK"}), hall_);
  Parse(ghost, "get rock");
  EXPECT_EQ(out->Take(), ActorGets({Bad("You can't carry anything!")}));
  has::FindInventory(hall_).Disable(ghost);
  has::FindInventory(hall_).Remove(ghost);
}

// Dropping starts the clean-up and action timers; getting the thing back stops them.
TEST_F(GetTest, DropAndGetTimers) {
  has::ThingPtr cup = Put(Item("a cup", {"CUP"}, attr::NewCleanup(1h, 0s), attr::NewAction(1h, 0s),
                               attr::NewOnAction({"The cup rattles."})),
                          ann_.thing);
  Run("drop cup");
  EXPECT_EQ(Ann(), ActorGets({Good("You drop the cup.")}));
  EXPECT_EQ(Bob(), ObserverGets({Info("Ann drops a cup.")}));
  EXPECT_EQ(Names(hall_), (std::vector<std::string>{"ann", "bob", "a cup"}));
  EXPECT_TRUE(CleanupPending(cup));
  EXPECT_TRUE(ActionPending(cup));

  Run("get cup");
  EXPECT_EQ(Ann(), ActorGets({Good("You get the cup.")}));
  EXPECT_FALSE(CleanupPending(cup));
  EXPECT_FALSE(ActionPending(cup));
}

// A spawn point hands out a copy, is named in the replies and stays behind, out of
// play until its reset.
TEST_F(GetTest, GetFromSpawnPoint) {
  has::ThingPtr apple = Put(
      Item("an apple", {"APPLE"}, attr::NewReset(1h, 0s, /*spawn=*/true, /*wait=*/false)), hall_);
  apple->SetOrigins();
  Run("get apple");
  EXPECT_EQ(Ann(), ActorGets({Good("You get the apple.")}));
  EXPECT_EQ(Bob(), ObserverGets({Info("You see ann get an apple.")}));
  std::vector<has::ThingPtr> carried = has::FindInventory(ann_.thing).Contents();
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_NE(carried[0], apple);
  EXPECT_EQ(has::FindName(carried[0]).Name("?"), "an apple");
  EXPECT_EQ(has::FindInventory(hall_).Disabled(), std::vector<has::ThingPtr>{apple});
  EXPECT_EQ(has::FindLocate(apple).Where(), &has::FindInventory(hall_));
}

// DROP's refusals.
TEST_F(GetTest, DropRefusals) {
  Run("drop");
  EXPECT_EQ(Ann(), ActorGets({Info("You go to drop... something?")}));
  Run("drop rock");
  EXPECT_EQ(Ann(), ActorGets({Bad("You don't have anything to drop.")}));
  Put(Item("a rock", {"ROCK"}), ann_.thing);
  Run("drop foo 2nd rock");
  EXPECT_EQ(Ann(), ActorGets({Bad("You have no 'FOO' to drop."),
                              Bad("You don't have that many 'ROCK' to drop.")}));
  EXPECT_EQ(Bob(), "");
  EXPECT_EQ(Carried(), std::vector<std::string>{"a rock"});
}

// A wielded sword is first taken out of use by REMOVE, heard by everyone; when the
// removal is refused the sword stays where it is and is not dropped.
TEST_F(GetTest, DropThingInUse) {
  has::ThingPtr sword = Put(Item("a sword", {"SWORD"}, attr::NewWieldable({"HAND"})), ann_.thing);
  Run("wield sword");
  Run("drop sword");
  EXPECT_EQ(Ann(), ActorGets({Good("You stop wielding the sword."), Good("You drop the sword.")}));
  EXPECT_EQ(Bob(), ObserverGets({Info("Ann stops wielding a sword."), Info("Ann drops a sword.")}));
  EXPECT_FALSE(has::FindBody(ann_.thing).Using(sword));
  EXPECT_EQ(Names(hall_), (std::vector<std::string>{"ann", "bob", "a sword"}));

  has::ThingPtr glove =
      Put(Item("a glove", {"GLOVE"}, attr::NewWearable({"HAND"}), Veto("REMOVE", "It is stuck.")),
          ann_.thing);
  Run("wear glove");
  Run("drop glove");
  EXPECT_EQ(Ann(), ActorGets({Bad("It is stuck.")}));
  EXPECT_EQ(Bob(), "");
  EXPECT_TRUE(has::FindBody(ann_.thing).Using(glove));
  EXPECT_EQ(Carried(), std::vector<std::string>{"a glove"});
}

}  // namespace
}  // namespace veskar::cmd::carry_test
