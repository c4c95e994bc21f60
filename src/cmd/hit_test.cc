// Tests of HIT: ann hits bob in the hall while cat looks on.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/alias.h"
#include "attr/exits.h"
#include "attr/health.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/player.h"
#include "attr/reset.h"
#include "attr/thing.h"
#include "attr/vetoes.h"
#include "cmd/cmd.h"
#include "cmd/cmd_test_world.h"
#include "cmd/junk.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "config/config.h"
#include "event/event.h"
#include "runtime/runtime.h"
#include "support/support.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

using namespace std::chrono_literals;

using test_world::Block;
using test_world::Inv;
using test_world::Put;

// Stands in for QUIT while it lives: like the real one it first locks the origins of
// what the player carries, then the player leaves the hall with a farewell to its
// actor, its participant and the room, and with no prompt afterwards. The real
// command writes player files, which a test has no business doing.
class QuitStandIn {
 public:
  QuitStandIn() : real_(FindHandler("QUIT")) {
    AddHandler(
        [](State& s) {
          if (LockOrigins(s, s.Actor())) return;
          has::FindPlayer(s.Actor()).SetPromptStyle(has::StyleNone);
          s.Msg().Participant().SendInfo("Bye from ", has::FindName(s.Actor()).Name(""), ".");
          s.Msg().Observer().SendInfo("Bye from ", has::FindName(s.Actor()).Name(""), ".");
          s.Where()->Disable(s.Actor());
          s.Where()->Remove(s.Actor());
          s.Msg().Actor().SendGood("You leave this world behind.");
          s.SetOk();
        },
        {"QUIT"});
  }
  ~QuitStandIn() {
    const Handler* real = real_;
    AddHandler(
        [real](State& s) {
          if (real != nullptr) {
            real->Process(s);
          } else {
            s.Msg().Actor().SendBad("Eh?");
          }
        },
        {"QUIT"});
  }

 private:
  const Handler* real_;  // kept alive by the registry
};

class HitTest : public ::testing::Test {
 protected:
  // The commands a test registers go with it.
  RegistryRestorer registry_;

  // A killed unique mobile's reset is cancelled on the pool when it is freed.
  static void SetUpTestSuite() { runtime::StartPool(1); }
  static void TearDownTestSuite() { runtime::StopPool(); }

  HitTest() {
    ann_ = NewPlayer("ann");
    bob_ = NewPlayer("bob");
    cat_ = NewPlayer("cat");
    bob_->Add(attr::NewHealth(7, 10, 0, 0s));
  }
  ~HitTest() override {
    players_.Free();
    hall_->Free();
    EXPECT_TRUE(test_support::WaitNoEventPending()) << event::PendingCount() << " events left";
  }

  has::ThingPtr NewPlayer(const std::string& name) { return players_.Add(name, hall_); }

  // Runs line as ann's command; what ann, bob and cat got.
  std::vector<std::string> Ann(std::string_view line) {
    Parse(ann_, line);
    return players_.TakeAll();
  }

  int BobsHealth() { return has::FindHealth(bob_).State().first; }

  has::ThingPtr hall_ =
      attr::NewThing(attr::NewName("the hall"), attr::NewInventory(), attr::NewExits());
  test_world::PlayerList players_;
  has::ThingPtr ann_;
  has::ThingPtr bob_;
  has::ThingPtr cat_;
};

// Refusals come in order, reach only ann and take no health.
TEST_F(HitTest, Refusals) {
  for (int i = 0; i < 2; ++i) {
    Put(attr::NewThing(attr::NewName("a rock"), attr::NewAlias({"rock"})), hall_);
  }
  struct Case {
    const char* line;
    std::string reply;
  };
  const Case cases[] = {
      {"hit", "\x1b[33mYou go to hit... someone?"},
      {"hit frob", "\x1b[31mYou see no 'FROB' to hit."},
      {"hit bob cat", "\x1b[31mYou see no 'BOB CAT' to hit."},
      {"hit 3rd rock", "\x1b[31mThere are not that many 'ROCK' to hit."},
      {"hit all rock", "\x1b[31mYou can only hit one person at a time."},
      {"hit rock", "\x1b[31mHitting the rock is not going to accomplish much..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ann(c.line), (std::vector<std::string>{Block(c.reply + "\n"), "", ""})) << c.line;
  }
  EXPECT_EQ(BobsHealth(), 7);
}

// A crowd refuses before the target is looked up; a location's veto of COMBAT stops
// the fight.
TEST_F(HitTest, CrowdsAndVetoes) {
  const int64_t crowd = config::Inventory.CrowdSize;
  config::Inventory.CrowdSize = 2;
  EXPECT_EQ(Ann("hit frob")[0], Block("\x1b[33mIt's too crowded in here to start a fight.\n"));
  config::Inventory.CrowdSize = crowd;
  hall_->Add(attr::NewVetoes({attr::NewVeto("COMBAT", "This is a place of peace.")}));
  EXPECT_EQ(Ann("hit bob"),
            (std::vector<std::string>{Block("\x1b[31mThis is a place of peace.\n"), "", ""}));
  EXPECT_EQ(BobsHealth(), 7);
}

TEST_F(HitTest, HittingOneself) {
  ann_->Add(attr::NewHealth(7, 10, 0, 0s));
  EXPECT_EQ(Ann("hit ann"),
            (std::vector<std::string>{Block("\x1b[32mYou give yourself a slap. Awake now?\n"),
                                      Block("\n\x1b[33mann slaps themself.\n"),
                                      Block("\n\x1b[33mann slaps themself.\n")}));
  EXPECT_EQ(has::FindHealth(ann_).State().first, 7);
}

// Bob, with 7 points, survives the first blow and dies of the second: he sees the
// tombstone, leaves the world through QUIT and is told to press enter.
TEST_F(HitTest, TwoBlowsKill) {
  QuitStandIn quit;
  EXPECT_EQ(Ann("hit bob"), (std::vector<std::string>{Block("\x1b[32mYou hit bob\n"),
                                                      Block("\n\x1b[31mann hits you.\n"),
                                                      Block("\n\x1b[33mYou see ann hit bob.\n")}));
  EXPECT_EQ(BobsHealth(), 2);

  std::string tomb = "\n";
  for (std::string_view row :
       {"      ______", "     /      \\", "    /        \\", "    | R.I.P. |", "    |        |",
        "    |        |", "    |        |", "  __|________|__"}) {
    for (char c : row) tomb += c == ' ' ? std::string(text::kHardSpace) : std::string(1, c);
    tomb += "\n";
  }
  const std::vector<std::string> heard = Ann("hit bob");
  EXPECT_EQ(heard[0],
            Block("\x1b[32mYou hit bob\n\x1b[32mYou killed bob!\n\x1b[33mBye from bob.\n"));
  EXPECT_EQ(heard[1], "\n\x1b[31mann hits you.\n\x1b[31mann killed you!\x1b[0m" + tomb +
                          "\n\x1b[32mYou leave this world behind.\n\x1b[0m\n[Press Enter for Main "
                          "Menu]\n\n\x1b[35m");  // the prompt of style none
  EXPECT_EQ(heard[2], Block("\n\x1b[33mYou see ann hit bob.\n\x1b[33mYou see ann kill bob!\n"
                            "\x1b[33mBye from bob.\n"));
  EXPECT_EQ(BobsHealth(), 0);
  EXPECT_EQ(has::FindLocate(bob_).Where(), nullptr);
}

// A killing blow on a player who carries something from far away strikes once: the
// far origin is locked before the blow, not by QUIT after it.
TEST_F(HitTest, KillingBlowLocksOriginsFirst) {
  QuitStandIn quit;
  has::ThingPtr store =
      attr::NewThing(attr::NewName("the store"), attr::NewInventory(), attr::NewExits());
  has::ThingPtr gem = attr::NewThing(attr::NewName("a gem"), attr::NewAlias({"gem"}));
  Put(gem, bob_);
  has::FindLocate(gem).SetOrigin(Inv(store));
  has::FindHealth(bob_).Adjust(-2);  // 5 left
  const std::vector<std::string> heard = Ann("hit bob");
  EXPECT_EQ(heard[0],
            Block("\x1b[32mYou hit bob\n\x1b[32mYou killed bob!\n\x1b[33mBye from bob.\n"));
  EXPECT_EQ(BobsHealth(), 0);
  EXPECT_EQ(has::FindLocate(bob_).Where(), nullptr);
  store->Free();
}

// A killing blow on a mobile away from its origin strikes once (the origin is locked
// before the blow, not by QUIT after it), and the dead mobile leaves the world as a
// junked thing does: a unique one waits at its origin for its reset, healed, and one
// without a reset is freed.
TEST_F(HitTest, KilledMobileGoesHomeOrIsFreed) {
  QuitStandIn quit;
  has::ThingPtr den =
      attr::NewThing(attr::NewName("the den"), attr::NewInventory(), attr::NewExits());
  for (bool unique : {true, false}) {
    SCOPED_TRACE(unique ? "unique" : "not unique");
    has::ThingPtr rat = attr::NewThing(attr::NewName("a rat"), attr::NewAlias({"rat"}),
                                       attr::NewInventory(), attr::NewHealth(5, 10, 0, 0s));
    if (unique) rat->Add(attr::NewReset(1h, 0s, false, false));
    Put(rat, hall_);
    if (unique) has::FindLocate(rat).SetOrigin(Inv(den));
    EXPECT_EQ(Ann("hit rat")[0], Block("\x1b[32mYou hit the rat\n\x1b[32mYou killed the rat!\n"
                                       "\x1b[33mBye from a rat.\n"));
    if (unique) {
      EXPECT_EQ(Inv(den)->SearchDisabled(rat->UID()), rat);
      EXPECT_TRUE(dynamic_cast<attr::ResetAttr&>(has::FindReset(rat)).Timer().Pending());
      EXPECT_EQ(has::FindHealth(rat).State().first, 10);
    } else {
      EXPECT_TRUE(rat->Freed());
    }
  }
  den->Free();
}

}  // namespace
}  // namespace veskar::cmd
