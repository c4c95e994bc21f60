// Tests of HOLD, WEAR, WIELD and REMOVE.
#include <gtest/gtest.h>

#include "attr/slotable.h"
#include "cmd/carry_test.h"

namespace veskar::cmd::carry_test {
namespace {

using HoldTest = CarryTest;

// Each way of use, from putting a thing to use to taking it out of use, with what
// ann and bob are told.
TEST_F(HoldTest, UseAndRemove) {
  Put(Item("a stone", {"STONE"}), ann_.thing);
  Put(Item("a cloak", {"CLOAK"}, attr::NewWearable({"HEAD"})), ann_.thing);
  Put(Item("a sword", {"SWORD"}, attr::NewWieldable({"HAND"})), ann_.thing);
  struct Case {
    const char* line;
    std::string ann;
    std::string bob;
  };
  const Case cases[] = {
      {"hold stone", ActorGets({Good("You hold the stone.")}),
       ObserverGets({Info("Ann starts holding a stone.")})},
      {"wear cloak", ActorGets({Good("You wear the cloak.")}),
       ObserverGets({Info("Ann starts wearing a cloak.")})},
      {"wield sword", ActorGets({Good("You wield the sword.")}),
       ObserverGets({Info("Ann starts wielding a sword.")})},
      {"wear cloak", ActorGets({Bad("You are already wearing the cloak.")}), ""},
      {"hold sword", ActorGets({Bad("You are already wielding the sword.")}), ""},
      {"remove sword cloak stone",
       ActorGets({Good("You stop wielding the sword."), Good("You stop wearing the cloak."),
                  Good("You stop holding the stone.")}),
       ObserverGets({Info("Ann stops wielding a sword."), Info("Ann stops wearing a cloak."),
                     Info("Ann stops holding a stone.")})},
      {"remove sword", ActorGets({Bad("You are not currently using the sword.")}), ""},
  };
  for (const Case& c : cases) {
    Run(c.line);
    EXPECT_EQ(Ann(), c.ann) << c.line;
    EXPECT_EQ(Bob(), c.bob) << c.line;
  }
  EXPECT_TRUE(has::FindBody(ann_.thing).Holding().empty());
}

// The replies that need no use of the body, for each of the four words.
TEST_F(HoldTest, NothingToUse) {
  struct Case {
    const char* line;
    std::string ann;
  };
  const Case empty[] = {
      {"hold", ActorGets({Info("You go to hold... something?")})},
      {"wear", ActorGets({Info("You go to wear... something?")})},
      {"wield", ActorGets({Info("You go to wield... something?")})},
      {"remove", ActorGets({Info("You go to remove... something?")})},
      {"hold x", ActorGets({Bad("You don't have anything to hold.")})},
      {"wear x", ActorGets({Bad("You don't have anything to wear.")})},
      {"wield x", ActorGets({Bad("You don't have anything to wield.")})},
      {"remove x", ActorGets({Bad("You don't have anything to remove.")})},
  };
  for (const Case& c : empty) {
    Run(c.line);
    EXPECT_EQ(Ann(), c.ann) << c.line;
  }
  Put(Item("a stone", {"STONE"}), ann_.thing);
  const Case carrying[] = {
      {"hold x 2nd stone", ActorGets({Bad("You have no 'X' to hold."),
                                      Bad("You don't have that many 'STONE' to hold.")})},
      {"wear x 2nd stone", ActorGets({Bad("You have no 'X' to wear."),
                                      Bad("You don't have that many 'STONE' to wear.")})},
      {"wield x 2nd stone", ActorGets({Bad("You have no 'X' to wield."),
                                       Bad("You don't have that many 'STONE' to wield.")})},
      {"remove x 2nd stone", ActorGets({Bad("You have no 'X' to remove."),
                                        Bad("You don't have that many 'STONE' to remove.")})},
  };
  for (const Case& c : carrying) {
    Run(c.line);
    EXPECT_EQ(Ann(), c.ann) << c.line;
    EXPECT_EQ(Bob(), "") << c.line;
  }
}

// A thing that cannot be used that way at all ends the command: the phrases after it
// are not tried.
TEST_F(HoldTest, CannotBeUsedEndsTheLine) {
  Put(Item("a stone", {"STONE"}), ann_.thing);
  Put(Item("a mouse", {"MOUSE"}, attr::NewBody({"PAW"})), ann_.thing);
  struct Case {
    const char* line;
    std::string ann;
  };
  const Case cases[] = {
      {"hold mouse stone", ActorGets({Bad("The mouse cannot be held.")})},
      {"wear stone mouse", ActorGets({Bad("The stone cannot be worn.")})},
      {"wield stone mouse", ActorGets({Bad("The stone cannot be wielded.")})},
  };
  for (const Case& c : cases) {
    Run(c.line);
    EXPECT_EQ(Ann(), c.ann) << c.line;
  }
  EXPECT_TRUE(has::FindBody(ann_.thing).Holding().empty());
}

// Slots the body lacks, slots already taken, and vetoes of the thing and the actor.
TEST_F(HoldTest, BodyRulesAndVetoes) {
  Put(Item("a stone", {"STONE"}), ann_.thing);
  Put(Item("a shell", {"SHELL"}), ann_.thing);
  Put(Item("a pole", {"POLE"}, attr::NewHoldable({"HAND", "HAND"})), ann_.thing);
  Put(Item("a boot", {"BOOT"}, attr::NewWearable({"FOOT"})), ann_.thing);
  Put(Item("a hot coal", {"COAL"}, Veto("HOLD", "The coal is too hot.")), ann_.thing);
  Run("wear boot");
  EXPECT_EQ(Ann(), ActorGets({Bad("You can't physically wear the boot.")}));
  Run("hold coal");
  EXPECT_EQ(Ann(), ActorGets({Bad("The coal is too hot.")}));
  ann_.thing->Add(Veto("HOLD", "Your hands are tied."));
  Run("hold stone");
  EXPECT_EQ(Ann(), ActorGets({Bad("Your hands are tied.")}));
  ann_.thing->Remove(*ann_.thing->FindAttrs<has::Vetoes>().back());

  Run("hold stone shell pole");
  EXPECT_EQ(Ann(), ActorGets({Good("You hold the stone."), Good("You hold the shell."),
                              Bad("You cannot hold the pole while also using a stone and a "
                                  "shell.")}));
  EXPECT_EQ(Bob(), ObserverGets(
                       {Info("Ann starts holding a stone."), Info("Ann starts holding a shell.")}));
  EXPECT_EQ(has::FindBody(ann_.thing).Holding().size(), 2u);
}

// A thing that has no body at all cannot use anything.
TEST_F(HoldTest, ActorWithoutBody) {
  auto out = std::make_shared<Recorder>();
  has::ThingPtr ghost =
      Put(Item("a ghost", {"GHOST"}, attr::NewInventory(), attr::NewPlayer(out)), hall_);
  Put(Item("a stone", {"STONE"}), ghost);
  Parse(ghost, "hold stone");
  Parse(ghost, "remove stone");
  EXPECT_EQ(out->Take(), ActorGets({Bad("You can't physically hold the stone.")}) +
                             ActorGets({Bad("You are not currently using the stone.")}));
  has::FindInventory(hall_).Disable(ghost);
  has::FindInventory(hall_).Remove(ghost);
}

}  // namespace
}  // namespace veskar::cmd::carry_test
