#include <gtest/gtest.h>

#include <string>

#include "attr/alias.h"
#include "attr/description.h"
#include "attr/name.h"
#include "attr/narrative.h"
#include "attr/thing.h"
#include "attr/writing.h"
#include "cmd/observe_test.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "config/config.h"

namespace veskar::cmd::observe_test {
namespace {

class LookTest : public ObserveTest {
 protected:
  ~LookTest() override { config::Inventory.CrowdSize = crowd_; }

  // The crowd size as it was; a test may change it.
  const int64_t crowd_ = config::Inventory.CrowdSize;
};

// The title in cyan, the descriptions on one line, the other players in green and the
// items in yellow (colours not reset), a blank line, and the exits; the actor is not
// listed, scenery is not listed, and any words after LOOK are ignored.
TEST_F(LookTest, TitleDescriptionPlayersItemsExits) {
  hall_->Add(attr::NewDescription("It is draughty."));
  hall_->Add(attr::NewWriting("Welcome"));
  Put(attr::NewThing(attr::NewName("a red ball"), attr::NewAlias({"BALL"})), hall_);
  Put(attr::NewThing(attr::NewName("a lamp")), hall_);
  Put(attr::NewThing(attr::NewName("a statue"), attr::NewNarrative()), hall_);
  const std::string want =
      "\x1b[36mThe great hall\x1b[0m\n"
      "It is draughty. A long hall. It has something written on it.\n"
      "\n"
      "\x1b[32mYou see Bob here.\n"
      "\x1b[33mYou see a red ball here.\n"
      "\x1b[33mYou see a lamp here.\n"
      "\n"
      "\x1b[36mThe only exit you can see from here is north.\n|";
  for (const char* line : {"look", "L", "look at the ball"}) {
    EXPECT_EQ(Ann(line), want) << line;
    EXPECT_EQ(Heard(bob_), "\n\x1b[33mAnn starts looking around.\n|") << line;
  }
}

// A crowded location shows only "You see a crowd here." in place of the lists, and its
// observers hear nothing.
TEST_F(LookTest, CrowdedLocationListsNobody) {
  Put(attr::NewThing(attr::NewName("a ball")), hall_);
  config::Inventory.CrowdSize = 1;
  EXPECT_EQ(Ann("LOOK"),
            "\x1b[36mThe great hall\x1b[0m\nA long hall.\n\n"
            "\x1b[32mYou see a crowd here.\n\n"
            "\x1b[36mThe only exit you can see from here is north.\n|");
  EXPECT_EQ(Heard(bob_), "");
}

// With nobody and nothing else here there is no second blank line, and a location
// without a name or a description still gets its title and description lines.
TEST_F(LookTest, EmptyLocation) {
  Inv(hall_)->Move(ann_.thing, Inv(yard_));
  EXPECT_EQ(Ann("LOOK"),
            "\x1b[36mThe yard\x1b[0m\n\n\n"
            "\x1b[36mYou can see no immediate exits from here.\n|");
  EXPECT_EQ(Heard(bob_), "");

  has::ThingPtr nowhere = attr::NewThing(attr::NewInventory());
  Inv(yard_)->Move(ann_.thing, Inv(nowhere));
  EXPECT_EQ(Ann("LOOK"),
            "\x1b[36mSomewhere\x1b[0m\n\n\n"
            "\x1b[36mYou can see no immediate exits from here.\n|");
  Inv(nowhere)->Move(ann_.thing, Inv(hall_));
  nowhere->Free();
}

// A command that runs another learns whether it did what was asked: every observation
// succeeds, except a refusal and carrying nothing; a WHICH that finds nothing still
// looked.
TEST_F(LookTest, Ok) {
  static bool ok;
  AddHandler(
      [](State& s) {
        std::string line;
        for (const std::string& w : s.Input()) line += w + " ";
        s.ScriptLine(false, false, false, line);
        ok = s.Ok();
      },
      {"TOBSERVE"});
  Put(attr::NewThing(attr::NewName("a ball"), attr::NewAlias({"BALL"})), hall_);
  struct Case {
    const char* line;
    bool ok;
  };
  const Case cases[] = {
      {"look", true},       {"exam ball", true}, {"exam", false},     {"exam foo", false},
      {"read ball", false}, {"inv", false},      {"which foo", true}, {"which ball", true},
  };
  for (const Case& c : cases) {
    ok = !c.ok;
    EXPECT_EQ(Ann(std::string("tobserve ") + c.line), "|") << c.line;
    EXPECT_EQ(ok, c.ok) << c.line;
  }
}

}  // namespace
}  // namespace veskar::cmd::observe_test
