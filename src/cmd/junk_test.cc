// Tests of JUNK, $CLEANUP and $RESET on a small world: a hall where ann and bob stand,
// a yard nobody is in, and a store far away where unique things belong.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/action.h"
#include "attr/alias.h"
#include "attr/exits.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/narrative.h"
#include "attr/on_texts.h"
#include "attr/player.h"
#include "attr/reset.h"
#include "attr/thing.h"
#include "attr/vetoes.h"
#include "cmd/cmd.h"
#include "cmd/cmd_test_world.h"
#include "config/config.h"
#include "event/event.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "support/support.h"

namespace veskar::cmd {
namespace {

using namespace std::chrono_literals;

using test_world::Block;
using test_world::Inv;
using test_world::Put;

bool Enabled(const has::ThingPtr& t, const has::ThingPtr& where) {
  for (const has::ThingPtr& c : Inv(where)->Everything()) {
    if (c == t) return true;
  }
  return false;
}
bool Disabled(const has::ThingPtr& t, const has::ThingPtr& where) {
  for (const has::ThingPtr& c : Inv(where)->Disabled()) {
    if (c == t) return true;
  }
  return false;
}

bool ResetPending(const has::ThingPtr& t) {
  return dynamic_cast<attr::ResetAttr&>(has::FindReset(t)).Timer().Pending();
}

class JunkTest : public ::testing::Test {
 protected:
  // The resets and clean-ups the tests set going are cancelled on the pool when
  // their things are freed, and each test waits for its own. A thing without a reset
  // of its own is reset by an event of the shortest wait, which no handle cancels: a
  // second of a millisecond lets it pass at once (the hour-long timers still last
  // seconds, longer than any test). No script hook is installed, so it does nothing.
  static void SetUpTestSuite() {
    event::SetSecondForTesting(1ms);
    runtime::StartPool(1);
  }
  static void TearDownTestSuite() {
    runtime::StopPool();
    event::SetSecondForTesting(1s);
  }

  JunkTest() {
    ann_ = NewPlayer("ann");
    bob_ = NewPlayer("bob");
  }
  ~JunkTest() override {
    players_.Free();
    for (const has::ThingPtr& t : {hall_, yard_, store_}) t->Free();
    EXPECT_TRUE(test_support::WaitNoEventPending()) << event::PendingCount() << " events left";
  }

  has::ThingPtr NewPlayer(const std::string& name) { return players_.Add(name, hall_); }

  // A thing named name with the alias given, the extra attributes, lying in where
  // and belonging to origin (none when null).
  template <class... A>
  has::ThingPtr NewItem(const std::string& name, const std::string& alias,
                        const has::ThingPtr& where, const has::ThingPtr& origin,
                        std::unique_ptr<A>... extra) {
    has::ThingPtr t =
        attr::NewThing(attr::NewName(name), attr::NewAlias({alias}), std::move(extra)...);
    Put(t, where);
    if (origin != nullptr) has::FindLocate(t).SetOrigin(Inv(origin));
    return t;
  }

  static std::unique_ptr<attr::ResetAttr> NewReset(bool wait = false) {
    return attr::NewReset(1h, 0s, false, wait);
  }

  // What each player got since the last call, ann first.
  std::vector<std::string> Heard() { return players_.TakeAll(); }

  has::ThingPtr hall_ =
      attr::NewThing(attr::NewName("the hall"), attr::NewInventory(), attr::NewExits());
  has::ThingPtr yard_ =
      attr::NewThing(attr::NewName("the yard"), attr::NewInventory(), attr::NewExits());
  has::ThingPtr store_ =
      attr::NewThing(attr::NewName("the store"), attr::NewInventory(), attr::NewExits());
  test_world::PlayerList players_;
  has::ThingPtr ann_;
  has::ThingPtr bob_;
};

// Refusals come in order and change nothing.
TEST_F(JunkTest, Refusals) {
  has::ThingPtr ball = NewItem("a ball", "ball", hall_, store_);
  NewItem("a ball", "ball", ann_, store_);
  NewItem("a statue", "statue", hall_, nullptr, attr::NewNarrative());
  NewItem("a rock", "rock", hall_, nullptr,
          attr::NewVetoes({attr::NewVeto("JUNK", "The rock is too heavy.")}));
  has::ThingPtr bag = NewItem("a bag", "bag", hall_, store_, attr::NewInventory());
  NewItem("a curse", "curse", bag, store_, attr::NewVetoes({attr::NewVeto("JUNK", "Cursed.")}));
  struct Case {
    const char* line;
    std::string reply;
  };
  const Case cases[] = {
      {"junk", "\x1b[33mYou go to junk... something?"},
      {"junk frob", "\x1b[31mYou see no 'FROB' to junk."},
      {"junk 3rd ball", "\x1b[31mThere are not that many 'BALL' to junk."},
      {"junk all ball", "\x1b[31mYou can only junk one thing at a time."},
      {"junk statue", "\x1b[31mYou cannot junk the statue."},
      {"junk rock", "\x1b[31mThe rock is too heavy."},
      {"junk bag", "\x1b[31mThe bag seems to contain something that cannot be junked."},
  };
  for (const Case& c : cases) {
    Heard();
    Parse(ann_, c.line);
    EXPECT_EQ(Heard(), (std::vector<std::string>{Block(c.reply + "\n"), ""})) << c.line;
  }
  EXPECT_TRUE(Enabled(ball, hall_));
  EXPECT_TRUE(Enabled(bag, hall_));
}

// A bag from the store holding a unique thing and a spawned copy: the bag and the
// unique thing go back to the store, disabled, with their resets started, and the
// copy is freed.
TEST_F(JunkTest, JunkReturnsUniqueThingsAndFreesCopies) {
  has::ThingPtr bag = NewItem("a bag", "bag", ann_, store_, attr::NewInventory(), NewReset());
  has::ThingPtr gem = NewItem("a gem", "gem", bag, store_, NewReset());
  has::ThingPtr copy = NewItem("an apple", "apple", bag, nullptr);
  // A unique thing with no reset of its own is brought back by an event at once.
  has::ThingPtr coin = NewItem("a coin", "coin", bag, store_);
  const size_t events = event::PendingCount();
  Parse(ann_, "junk bag");
  EXPECT_EQ(Heard(), (std::vector<std::string>{Block("\x1b[32mYou junk the bag.\n"),
                                               Block("\n\x1b[33mYou see ann junk a bag.\n")}));
  EXPECT_TRUE(Disabled(bag, store_));
  EXPECT_TRUE(Disabled(gem, store_));
  EXPECT_TRUE(Inv(bag)->Everything().empty());
  EXPECT_TRUE(Inv(ann_)->Everything().empty());
  EXPECT_TRUE(ResetPending(bag));
  EXPECT_TRUE(ResetPending(gem));
  EXPECT_TRUE(Disabled(coin, store_));
  EXPECT_EQ(event::PendingCount(), events + 3);  // the bag's, the gem's and the coin's
  EXPECT_TRUE(copy->Freed());
  EXPECT_FALSE(gem->Freed());
}

// A chest that would be freed (it has no reset of its own) is not junked while it
// holds a unique thing that belongs in it, in sight or waiting for its reset: that
// thing would be lost with it. A chest that comes back itself, or one that holds
// only a copy, is junked.
TEST_F(JunkTest, ChestWithoutResetKeepsWhatBelongsInIt) {
  struct Case {
    bool chest_resets;
    bool gem_unique;  // with a reset, belonging in the chest
    bool gem_waiting;
    bool junked;
  };
  const Case cases[] = {
      {false, true, false, false},
      {false, true, true, false},
      {true, true, false, true},
      {false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.chest_resets << c.gem_unique << c.gem_waiting);
    has::ThingPtr chest =
        c.chest_resets
            ? NewItem("a chest", "chest", hall_, store_, attr::NewInventory(), NewReset())
            : NewItem("a chest", "chest", hall_, nullptr, attr::NewInventory());
    has::ThingPtr gem = c.gem_unique ? NewItem("a gem", "gem", chest, chest, NewReset())
                                     : NewItem("a gem", "gem", chest, nullptr);
    if (c.gem_waiting) Inv(chest)->Disable(gem);
    Heard();
    Parse(ann_, "junk chest");
    EXPECT_EQ(Heard()[0],
              Block(c.junked ? "\x1b[32mYou junk the chest.\n"
                             : "\x1b[31mThe chest seems to contain something that cannot be "
                               "junked.\n"));
    EXPECT_EQ(Enabled(chest, hall_), !c.junked);
    if (!c.junked) {
      EXPECT_EQ(c.gem_waiting ? Disabled(gem, chest) : Enabled(gem, chest), true);
    } else if (c.chest_resets) {
      EXPECT_TRUE(Disabled(chest, store_));
      EXPECT_TRUE(Disabled(gem, chest));
      EXPECT_TRUE(ResetPending(gem));
    } else {
      EXPECT_TRUE(chest->Freed());
      EXPECT_TRUE(gem->Freed());
    }
    // The next case's chest is the only one.
    if (has::Inventory* where = has::FindLocate(chest).Where()) {
      where->Disable(chest);
      where->Remove(chest);
    }
    if (!chest->Freed()) chest->Free();
  }
}

// A chest that has no reset of its own is kept while a unique thing that belongs in
// it lies elsewhere (carried, or left in another room): junked, the chest would leave
// that thing nowhere to go back to, and it would never return. Once the thing is
// junked it waits in the chest for its reset, as it would have all along.
TEST_F(JunkTest, ChestIsKeptWhileWhatBelongsInItIsElsewhere) {
  for (bool carried : {true, false}) {
    SCOPED_TRACE(carried ? "carried" : "in the yard");
    has::ThingPtr chest = NewItem("a chest", "chest", hall_, nullptr, attr::NewInventory());
    has::ThingPtr gem = NewItem("a gem", "gem", chest, chest, NewReset());
    Inv(chest)->Move(gem, Inv(carried ? ann_ : yard_));
    Heard();
    Parse(ann_, "junk chest");
    EXPECT_EQ(Heard()[0], Block("\x1b[31mThe chest cannot be junked while something that "
                                "belongs in it is elsewhere.\n"));
    EXPECT_TRUE(Enabled(chest, hall_));
    if (!carried) Inv(yard_)->Move(gem, Inv(ann_));
    Parse(ann_, "junk gem");
    EXPECT_EQ(Heard()[0], Block("\x1b[32mYou junk the gem.\n"));
    EXPECT_TRUE(Disabled(gem, chest));
    EXPECT_TRUE(ResetPending(gem));
    Parse(ann_, "junk chest");
    EXPECT_EQ(Heard()[0],
              Block("\x1b[31mThe chest seems to contain something that cannot be junked.\n"));
    Inv(hall_)->Disable(chest);
    Inv(hall_)->Remove(chest);
    chest->Free();
  }
  // What is taken out and not unique keeps nothing from being junked: a thing with no
  // origin, or a spawned copy (freed when junked, it needs no way back).
  for (bool spawned : {false, true}) {
    SCOPED_TRACE(spawned ? "spawned copy" : "no origin");
    has::ThingPtr chest = NewItem("a chest", "chest", hall_, nullptr, attr::NewInventory());
    has::ThingPtr coin = spawned ? NewItem("a coin", "coin", chest, nullptr, NewReset())
                                 : NewItem("a coin", "coin", chest, nullptr);
    if (spawned) {
      has::FindReset(coin).Spawned();
      has::FindLocate(coin).SetOrigin(Inv(chest));
    }
    Inv(chest)->Move(coin, Inv(ann_));
    Heard();
    Parse(ann_, "junk chest");
    EXPECT_EQ(Heard()[0], Block("\x1b[32mYou junk the chest.\n"));
    EXPECT_TRUE(chest->Freed());
    Parse(ann_, "junk coin");
    EXPECT_EQ(Heard()[0], Block("\x1b[32mYou junk the coin.\n"));
    EXPECT_TRUE(coin->Freed());
  }
}

// Disposing a chest disposes each thing in it once: a gem that goes back to the
// chest, its origin, is not taken up again among the chest's waiting things, so its
// reset is queued once.
TEST_F(JunkTest, DisposesEachThingOnce) {
  has::ThingPtr chest =
      NewItem("a chest", "chest", hall_, store_, attr::NewInventory(), NewReset());
  has::ThingPtr gem = NewItem("a gem", "gem", chest, chest, NewReset());
  std::vector<std::string> lines;
  const bool events = config::Debug.Events;
  config::Debug.Events = true;
  log::SetSink([&lines](std::string_view line) { lines.emplace_back(line); });
  Parse(ann_, "junk chest");
  log::SetSink(nullptr);
  config::Debug.Events = events;
  const std::string input = "$RESET " + gem->UID() + "\"";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) {
                            return l.find("Event queued") != std::string::npos &&
                                   l.find(input) != std::string::npos;
                          }),
            1);
  EXPECT_TRUE(Disabled(gem, chest));
  EXPECT_TRUE(ResetPending(gem));
}

// The clean-up is silent where nobody sees it, or when the thing's own text is
// empty; otherwise the room is told, by the thing's text or the default sentence.
TEST_F(JunkTest, Cleanup) {
  struct Case {
    bool watched;            // in the hall (ann and bob) or the yard (nobody)
    const char* on_cleanup;  // null: no clean-up text
    std::string bob_hears;
  };
  const Case cases[] = {
      {false, nullptr, ""},
      {true, "", ""},
      {true, nullptr, "You are sure you noticed a ball here, but you can't see it now."},
      {true, "The ball rolls away.", "The ball rolls away."},
  };
  for (const Case& c : cases) {
    const has::ThingPtr& room = c.watched ? hall_ : yard_;
    has::ThingPtr ball = NewItem("a ball", "ball", room, store_);
    if (c.on_cleanup != nullptr) ball->Add(attr::NewOnCleanup(c.on_cleanup));
    Heard();
    EXPECT_EQ(Script(room, "$CLEANUP " + ball->UID()), "$CLEANUP");
    EXPECT_TRUE(Disabled(ball, store_)) << c.bob_hears;
    const std::string bob = c.bob_hears.empty() ? "" : Block("\n\x1b[33m" + c.bob_hears + "\n");
    EXPECT_EQ(Heard(), (std::vector<std::string>{bob, bob})) << c.bob_hears;
  }
  // Gone already, or a freed holder: nothing happens.
  has::ThingPtr ball = NewItem("a ball", "ball", hall_, store_);
  Script(hall_, "$CLEANUP #UID-FFFFFF");
  has::ThingPtr gone = attr::NewThing(attr::NewName("gone"), attr::NewInventory());
  gone->Free();
  Script(gone, "$CLEANUP " + ball->UID());
  EXPECT_TRUE(Enabled(ball, hall_));
  EXPECT_EQ(Heard(), (std::vector<std::string>{"", ""}));
}

// A reset brings the thing back into play and tells the room, unless its own reset
// text is empty; then its action timer is not started either.
TEST_F(JunkTest, Reset) {
  struct Case {
    const char* on_reset;  // null: no reset text
    std::string heard;
  };
  const Case cases[] = {
      {nullptr, "You notice a ball that you didn't see before."},
      {"A ball rolls in.", "A ball rolls in."},
      {"", ""},
  };
  for (const Case& c : cases) {
    has::ThingPtr ball =
        attr::NewThing(attr::NewName("a ball"), attr::NewAlias({"ball"}), NewReset(),
                       attr::NewAction(1h, 0s), attr::NewOnAction({"The ball bounces."}));
    if (c.on_reset != nullptr) ball->Add(attr::NewOnReset(c.on_reset));
    Inv(hall_)->Add(ball);  // disabled
    has::FindReset(ball).Reset();
    Heard();
    Script(hall_, "$RESET " + ball->UID());
    EXPECT_TRUE(Enabled(ball, hall_));
    EXPECT_FALSE(ResetPending(ball));
    const bool told = !c.heard.empty();
    EXPECT_EQ(dynamic_cast<attr::ActionAttr&>(has::FindAction(ball)).Timer().Pending(), told);
    const std::string heard = told ? Block("\n\x1b[33m" + c.heard + "\n") : "";
    EXPECT_EQ(Heard(), (std::vector<std::string>{heard, heard})) << c.heard;
  }
  // A thing that is not waiting is left alone.
  has::ThingPtr ball = NewItem("a ball", "ball", hall_, nullptr);
  Script(hall_, "$RESET " + ball->UID());
  EXPECT_TRUE(Enabled(ball, hall_));
  EXPECT_EQ(Heard(), (std::vector<std::string>{"", ""}));
}

// A thing reset inside a chest is announced by its reset text to the room the chest
// stands in; without a text it comes back unannounced.
TEST_F(JunkTest, ResetInsideAContainer) {
  has::ThingPtr chest = NewItem("a chest", "chest", yard_, nullptr, attr::NewInventory());
  has::ThingPtr gem = attr::NewThing(attr::NewName("a gem"), attr::NewAlias({"gem"}), NewReset(),
                                     attr::NewOnReset("A gem glints in the chest."));
  Inv(chest)->Add(gem);
  Script(chest, "$RESET " + gem->UID());
  EXPECT_TRUE(Enabled(gem, chest));
  // Nobody in the yard; now with the chest in the hall.
  Inv(yard_)->Move(chest, Inv(hall_));
  Inv(chest)->Disable(gem);
  Heard();
  Script(chest, "$RESET " + gem->UID());
  EXPECT_TRUE(Enabled(gem, chest));
  const std::string notice = Block("\n\x1b[33mA gem glints in the chest.\n");
  EXPECT_EQ(Heard(), (std::vector<std::string>{notice, notice}));
  has::ThingPtr coin = attr::NewThing(attr::NewName("a coin"), attr::NewAlias({"coin"}));
  Inv(chest)->Add(coin);
  Script(chest, "$RESET " + coin->UID());
  EXPECT_TRUE(Enabled(coin, chest));
  EXPECT_EQ(Heard(), (std::vector<std::string>{"", ""}));
}

// A waiting container with disabled contents stays disabled and tries again later.
TEST_F(JunkTest, WaitingContainer) {
  has::ThingPtr chest = attr::NewThing(attr::NewName("a chest"), attr::NewAlias({"chest"}),
                                       attr::NewInventory(), NewReset(true));
  Inv(hall_)->Add(chest);
  has::FindLocate(chest).SetOrigin(Inv(hall_));
  has::ThingPtr gem = attr::NewThing(attr::NewName("a gem"), attr::NewAlias({"gem"}));
  Inv(chest)->Add(gem);
  Script(hall_, "$RESET " + chest->UID());
  EXPECT_TRUE(Disabled(chest, hall_));
  EXPECT_TRUE(ResetPending(chest));
  Inv(chest)->Enable(gem);
  Script(hall_, "$RESET " + chest->UID());
  EXPECT_TRUE(Enabled(chest, hall_));
  EXPECT_FALSE(ResetPending(chest));
}

}  // namespace
}  // namespace veskar::cmd
