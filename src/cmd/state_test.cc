#include "cmd/state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "attr/alias.h"
#include "attr/exits.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "cmd/cmd.h"
#include "cmd/cmd_test_world.h"
#include "cmd/internal/stop_words.h"
#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "event/event.h"
#include "runtime/runtime.h"
#include "support/support.h"

namespace veskar::cmd {
namespace {

using namespace std::chrono_literals;

using test_world::Block;
using test_world::Inv;
using test_world::kPrompt;
using test_world::Leave;
using Recorder = test_world::WriteRecorder;

struct TestPlayer {
  has::ThingPtr thing;
  std::shared_ptr<Recorder> out;
  std::vector<std::string> Writes() const { return out->Writes(); }
};

has::ThingPtr NewLocation(std::string name) {
  return attr::NewThing(attr::NewName(std::move(name)), attr::NewInventory(), attr::NewExits());
}

// Two locations and three players, ann, bob and cat, at the first.
class StateTest : public ::testing::Test {
 protected:
  // The commands a test registers go with it.
  RegistryRestorer registry_;

  ~StateTest() override {
    for (TestPlayer* p : {&ann_, &bob_, &cat_}) Leave(p->thing);
  }

  TestPlayer NewPlayer(const std::string& name, const has::ThingPtr& where) {
    auto out = std::make_shared<Recorder>();
    return {test_world::Put(test_world::NewPlayerThing(name, out), where), out};
  }

  has::ThingPtr here_ = NewLocation("Here");
  has::ThingPtr there_ = NewLocation("There");
  TestPlayer ann_ = NewPlayer("ann", here_);
  TestPlayer bob_ = NewPlayer("bob", here_);
  TestPlayer cat_ = NewPlayer("cat", here_);
};

// Lines are split at any Unicode white space; the command word and the words are
// upper-cased with the stop words gone, while the input keeps the typed case and the
// stop words but not the first word.
TEST(TokenizeTest, SplitsAndRemovesStopWords) {
  struct Case {
    const char* line;
    const char* cmd;
    std::vector<std::string> words;
    std::vector<std::string> input;
  };
  const Case cases[] = {
      {"get the ball", "GET", {"BALL"}, {"the", "ball"}},
      {"GET THE BALL FROM THE BAG", "GET", {"BALL", "BAG"}, {"THE", "BALL", "FROM", "THE", "BAG"}},
      {"put ball Into bag", "PUT", {"BALL", "BAG"}, {"ball", "Into", "bag"}},
      {"  look\t ", "LOOK", {}, {}},
      {"say\u00a0h\u00e9llo\u2003w\u00f6rld",
       "SAY",
       {"H\u00c9LLO", "W\u00d6RLD"},
       {"h\u00e9llo", "w\u00f6rld"}},
      {"the ball", "BALL", {}, {"ball"}},  // a stop word in front goes too
      {"", "", {}, {}},
      {" \t \u3000", "", {}, {}},
      {"the", "Eh?", {}, {"the"}},
      {"to the of", "Eh?", {}, {"to", "the", "of"}},
  };
  for (const Case& c : cases) {
    State s(nullptr, c.line, false);
    EXPECT_EQ(s.Cmd(), c.cmd) << c.line;
    EXPECT_EQ(s.Words(), c.words) << c.line;
    EXPECT_EQ(s.Input(), c.input) << c.line;
  }
  EXPECT_EQ(internal::RemoveStopWords({"A", "an", "ball", "SoMe", "with", "x"}),
            (std::vector<std::string>{"ball", "x"}));
}

// One handler under several words, in any case; unknown words and lines of stop words
// get the red "Eh?"; an empty line only the prompt (its handler registers itself from
// a file nothing refers to, so this also shows the library is linked whole).
TEST_F(StateTest, DispatchAndUnknownWords) {
  AddHandler([](State& s) { s.Msg().Actor().SendGood("You look."); }, {"tlook", "TL"});
  Parse(ann_.thing, "tlook");
  Parse(ann_.thing, "TL");
  Parse(ann_.thing, "Tlook");
  Parse(ann_.thing, "frobnicate");
  Parse(ann_.thing, "the");
  Parse(ann_.thing, "   ");
  const std::string look = Block("\x1b[32mYou look.\n");
  const std::string eh = Block("\x1b[31mEh?\n");
  EXPECT_EQ(ann_.Writes(), (std::vector<std::string>{look, look, look, eh, eh, Block("")}));
  EXPECT_TRUE(bob_.Writes().empty());
  const std::vector<std::string> words = Words();
  EXPECT_TRUE(std::binary_search(words.begin(), words.end(), "TLOOK"));
  EXPECT_TRUE(std::binary_search(words.begin(), words.end(), ""));
}

// A $ word is the program's: typed by a player it gets "Ehh?" and its handler never
// runs; given to Script it runs, and Script returns the command word.
TEST_F(StateTest, ScriptedWordsOnlyForTheProgram) {
  int runs = 0;
  AddHandler(
      [&runs](State& s) {
        ++runs;
        EXPECT_TRUE(s.Scripting());
        s.Msg().Actor().Send("done");
      },
      {"$treset"});
  Parse(ann_.thing, "$treset #UID-1");
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(Script(ann_.thing, "$Treset #UID-1"), "$TRESET");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ann_.Writes(),
            (std::vector<std::string>{Block("\x1b[31mEhh?\n"), Block("\x1b[0mdone\n")}));
  EXPECT_EQ(Script(ann_.thing, "nothing registered"), "NOTHING");
}

// The actor's, the participant's and the observers' buffers reach the right players,
// each block followed by that player's prompt; other locations hear nothing.
TEST_F(StateTest, DeliveryToActorParticipantAndObservers) {
  TestPlayer dan = NewPlayer("dan", there_);
  AddHandler(
      [](State& s) {
        auto [results, left] = Match(s.Words(), s.Where()->Players());
        s.SetParticipant(results.front());
        s.Msg().Actor().SendGood("You poke bob.");
        s.Msg().Participant().SendInfo("ann pokes you.");
        s.Msg().Observer().SendInfo("ann pokes bob.");
        s.Msg().Observers(s.Where()).Append("Ouch.");
        s.SetOk();
      },
      {"tpoke"});
  Parse(ann_.thing, "tpoke bob");
  EXPECT_EQ(ann_.Writes(), std::vector<std::string>{Block("\x1b[32mYou poke bob.\n")});
  EXPECT_EQ(bob_.Writes(), std::vector<std::string>{Block("\n\x1b[33mann pokes you.\n")});
  EXPECT_EQ(cat_.Writes(), std::vector<std::string>{Block("\n\x1b[33mann pokes bob. Ouch.\n")});
  EXPECT_TRUE(dan.Writes().empty());
  Leave(dan.thing);
}

// With nothing written the participant and the observers get nothing at all, but the
// actor still gets a fresh prompt.
TEST_F(StateTest, QuietCommandGivesOnlyThePrompt) {
  AddHandler([](State& s) { s.SetParticipant(has::ThingPtr()); }, {"tquiet"});
  Parse(ann_.thing, "tquiet");
  EXPECT_EQ(ann_.Writes(), std::vector<std::string>{Block("")});
  EXPECT_TRUE(bob_.Writes().empty());
  EXPECT_TRUE(cat_.Writes().empty());
}

// A handler that needs another location asks for it and returns; the command runs
// again with both locked (the run that asked delivers nothing) and the observers of
// both locations hear it. What the handler wrote before its lock check, to any
// audience, is heard once: the discarded run's messages, participant and hearers are
// dropped with it, and what it left for after the locks is not done.
TEST_F(StateTest, RetryWithAnotherLocation) {
  TestPlayer dan = NewPlayer("dan", there_);
  has::Inventory* to = Inv(there_);
  int runs = 0;
  std::vector<size_t> after;  // ann's writes when the work after the locks ran
  AddHandler(
      [&, to, bob = std::weak_ptr(bob_.thing), dan = std::weak_ptr(dan.thing)](State& s) {
        ++runs;
        s.AfterUnlock([&] { after.push_back(ann_.Writes().size()); });
        // The first run chooses bob as its participant; the run that completes does
        // not.
        if (runs == 1) {
          s.SetParticipant(bob.lock());
          s.SetOk();
        }
        s.Msg().Actor().Send("ann goes.");
        s.Msg().Participant().Send("to the participant");
        s.Msg().Observer().SendInfo("ann leaves.");
        s.Channel().Send("on the channel");
        s.AddHearer(dan.lock());
        if (!s.CanLock(to)) {
          s.AddLock(to);
          return;
        }
        EXPECT_EQ(s.Participant(), nullptr);
        EXPECT_FALSE(s.Ok());
        EXPECT_EQ(s.Locks().size(), 2u);
        s.Msg().Observers(to).SendInfo("ann arrives.");
        s.Where()->Move(s.Actor(), to);
        s.SetOk();
      },
      {"tgo"});
  Parse(ann_.thing, "tgo");
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(after, std::vector<size_t>{1});  // once, after the delivery
  EXPECT_EQ(has::FindLocate(ann_.thing).Where(), to);
  EXPECT_EQ(ann_.Writes(), std::vector<std::string>{Block("\x1b[0mann goes.\n")});
  // bob is no participant of the run that completes: an observer, who hears it once.
  EXPECT_EQ(bob_.Writes(), std::vector<std::string>{Block("\n\x1b[33mann leaves.\n")});
  EXPECT_EQ(cat_.Writes(), std::vector<std::string>{Block("\n\x1b[33mann leaves.\n")});
  EXPECT_EQ(dan.Writes(), (std::vector<std::string>{Block("\n\x1b[33mann arrives.\n"),
                                                    Block("\x1b[0m\non the channel\n")}));
  Leave(dan.thing);
}

// A nested command that asks for a lock after the enclosing one (and itself) wrote:
// every message is heard once, from the run that completes.
TEST_F(StateTest, NestedLockAfterWriting) {
  TestPlayer dan = NewPlayer("dan", there_);
  has::Inventory* to = Inv(there_);
  AddHandler(
      [to](State& s) {
        s.Msg().Actor().Send("inner");
        s.Msg().Observer().SendInfo("inner to observers");
        if (!s.CanLock(to)) {
          s.AddLock(to);
          return;
        }
        s.Msg().Observers(to).SendInfo("inner to there");
      },
      {"$tfar"});
  AddHandler(
      [](State& s) {
        s.Msg().Actor().Send("outer");
        s.Msg().Observer().SendInfo("outer to observers");
        s.ScriptAll("$tfar");
        s.Msg().Actor().Send("after");
      },
      {"tnear"});
  Parse(ann_.thing, "tnear");
  EXPECT_EQ(ann_.Writes(), std::vector<std::string>{Block("\x1b[0mouter\ninner\nafter\n")});
  const std::string seen = Block("\n\x1b[33mouter to observers\n\x1b[33minner to observers\n");
  EXPECT_EQ(bob_.Writes(), std::vector<std::string>{seen});
  EXPECT_EQ(cat_.Writes(), std::vector<std::string>{seen});
  EXPECT_EQ(dan.Writes(), std::vector<std::string>{Block("\n\x1b[33minner to there\n")});
  Leave(dan.thing);
}

// A handler that moved its actor can carry on at the new place: Where and the
// Observer buffer follow, also for a nested command it runs afterwards.
TEST_F(StateTest, SetWhereAfterMoving) {
  TestPlayer dan = NewPlayer("dan", there_);
  has::Inventory* to = Inv(there_);
  AddHandler(
      [to](State& s) {
        EXPECT_EQ(s.Where(), to);
        s.Msg().Actor().Send("You see There.");
        s.Msg().Observer().SendInfo("ann looks around.");
      },
      {"$tsee"});
  AddHandler(
      [to](State& s) {
        if (!s.CanLock(to)) {
          s.AddLock(to);
          return;
        }
        s.Msg().Observer().SendInfo("ann leaves.");
        s.Where()->Move(s.Actor(), to);
        s.SetWhere(to);
        s.Msg().Observer().SendInfo("ann arrives.");
        s.ScriptAll("$tsee");
      },
      {"tenter"});
  Parse(ann_.thing, "tenter");
  EXPECT_EQ(ann_.Writes(), std::vector<std::string>{Block("\x1b[0mYou see There.\n")});
  EXPECT_EQ(bob_.Writes(), std::vector<std::string>{Block("\n\x1b[33mann leaves.\n")});
  EXPECT_EQ(dan.Writes(),
            std::vector<std::string>{Block("\n\x1b[33mann arrives.\n\x1b[33mann looks around.\n")});
  Leave(dan.thing);
}

// Locks are kept as outermost inventories in ascending lock ID, whatever the order of
// asking; asking for one already held (or a container inside it) costs no extra run.
TEST_F(StateTest, LocksAscendingAndOutermost) {
  has::ThingPtr x = NewLocation("X");
  has::ThingPtr y = NewLocation("Y");
  has::ThingPtr z = NewLocation("Z");
  has::ThingPtr bag = attr::NewThing(attr::NewName("bag"), attr::NewInventory());
  Inv(here_)->Add(bag);
  Inv(here_)->Enable(bag);
  std::vector<std::vector<has::Inventory*>> seen;
  AddHandler(
      [&](State& s) {
        seen.push_back(s.Locks());
        s.AddLock(nullptr);
        s.AddLock(&has::Absent<has::Inventory>());
        s.AddLock(Inv(bag));   // inside the held location
        s.AddLock(s.Where());  // held
        if (seen.size() == 1) {
          EXPECT_TRUE(s.CanLock(Inv(bag)));
          EXPECT_TRUE(s.CanLock(nullptr));
          s.AddLock(Inv(z));
          s.AddLock(Inv(x));
          s.AddLock(Inv(y));
          s.AddLock(Inv(x));
          // Asked for, but not held until the next run.
          EXPECT_FALSE(s.CanLock(Inv(x)));
        }
      },
      {"tlocks"});
  Parse(ann_.thing, "tlocks");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::vector<has::Inventory*>{Inv(here_)});
  EXPECT_EQ(seen[1], (std::vector<has::Inventory*>{Inv(here_), Inv(x), Inv(y), Inv(z)}));
  Inv(here_)->Remove(bag);
}

// An actor that was moved between two runs is re-synchronised: the next handler run
// sees the new location, and only its lock.
TEST_F(StateTest, ActorMovedBetweenRuns) {
  std::vector<std::pair<has::Inventory*, std::vector<has::Inventory*>>> seen;
  has::Inventory* from = Inv(here_);
  has::Inventory* to = Inv(there_);
  AddHandler(
      [&](State& s) {
        seen.emplace_back(s.Where(), s.Locks());
        s.Msg().Observer().SendInfo("ann waves.");
        if (seen.size() == 1) {
          // Stands for another command moving the actor once this run has ended.
          from->Move(s.Actor(), to);
          s.AddLock(to);
        }
      },
      {"tmoved"});
  Parse(ann_.thing, "tmoved");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, from);
  EXPECT_EQ(seen[1].first, to);
  EXPECT_EQ(seen[1].second, std::vector<has::Inventory*>{to});
  EXPECT_EQ(ann_.Writes().size(), 1u);
  // The first run's observers are those of a location the completing run does not
  // hold: they hear nothing of it.
  EXPECT_TRUE(bob_.Writes().empty());
  EXPECT_TRUE(cat_.Writes().empty());
}

// An actor that is nowhere drops its command unless it is a location, which runs with
// no location and no lock.
TEST_F(StateTest, NowhereActors) {
  std::vector<has::Thing*> ran;
  AddHandler(
      [&ran](State& s) {
        ran.push_back(s.Actor().get());
        EXPECT_EQ(s.Where(), nullptr);
        EXPECT_TRUE(s.Locks().empty());
        s.Msg().Observer().SendInfo("lost");
        s.Msg().Actor().Send("lost too");
      },
      {"$tnowhere"});
  auto out = std::make_shared<Recorder>();
  has::ThingPtr ghost = attr::NewThing(attr::NewName("ghost"), attr::NewPlayer(out));
  Script(ghost, "$tnowhere");
  Script(nullptr, "$tnowhere");
  Script(here_, "$tnowhere");
  EXPECT_EQ(ran, std::vector<has::Thing*>{here_.get()});
  EXPECT_TRUE(out->Writes().empty());
  EXPECT_TRUE(ann_.Writes().empty());
}

// Nested commands: each flag opens one audience; the outer command's words come back
// afterwards, Ok is the nested command's, and $ words are accepted inside a command a
// player typed.
TEST_F(StateTest, NestedCommands) {
  AddHandler(
      [bob = std::weak_ptr(bob_.thing)](State& s) {
        EXPECT_TRUE(s.Scripting());
        s.SetParticipant(bob.lock());
        s.Msg().Actor().Send("inner ", s.Cmd());
        s.Msg().Participant().Send("inner to participant");
        s.Msg().Observer().Send("inner to observers");
        s.SetOk(s.Words().empty());
      },
      {"$tinner"});
  struct Seen {
    std::string cmd;
    std::vector<std::string> words;
    bool scripting;
    bool ok;
  };
  std::vector<Seen> seen;
  AddHandler(
      [&seen](State& s) {
        const std::string which = s.Words().at(0);
        if (which == "ALL") s.ScriptAll("$tinner");
        if (which == "NONE") s.ScriptNone("$tinner", "x");
        if (which == "ACTOR") s.ScriptActor("$TINNER");
        if (which == "PART") s.Script(false, true, false, "$tinner");
        seen.push_back({s.Cmd(), s.Words(), s.Scripting(), s.Ok()});
      },
      {"touter"});

  Parse(ann_.thing, "touter all");
  Parse(ann_.thing, "touter none");
  Parse(ann_.thing, "touter actor");
  Parse(ann_.thing, "touter part");
  ASSERT_EQ(seen.size(), 4u);
  for (const Seen& x : seen) {
    EXPECT_EQ(x.cmd, "TOUTER");
    EXPECT_EQ(x.words.size(), 1u);
    EXPECT_FALSE(x.scripting);
  }
  EXPECT_TRUE(seen[0].ok);
  EXPECT_FALSE(seen[1].ok);  // the nested command had words
  EXPECT_EQ(ann_.Writes(), (std::vector<std::string>{Block("\x1b[0minner $TINNER\n"), Block(""),
                                                     Block("\x1b[0minner $TINNER\n"), Block("")}));
  EXPECT_EQ(bob_.Writes(), (std::vector<std::string>{Block("\x1b[0m\ninner to participant\n"),
                                                     Block("\x1b[0m\ninner to participant\n")}));
  EXPECT_EQ(cat_.Writes(), std::vector<std::string>{Block("\x1b[0m\ninner to observers\n")});
}

// A nested command run as the participant acts for it: its actor messages reach the
// participant and its participant messages the enclosing command's actor.
TEST_F(StateTest, AsParticipant) {
  AddHandler(
      [](State& s) {
        EXPECT_EQ(has::FindName(s.Actor()).Name(""), "bob");
        EXPECT_EQ(has::FindName(s.Participant()).Name(""), "ann");
        s.Msg().Actor().SendInfo("You leave.");
        s.Msg().Participant().SendInfo("bob leaves you.");
        s.Msg().Observer().SendInfo("bob leaves.");
      },
      {"$tleave"});
  AddHandler(
      [bob = std::weak_ptr(bob_.thing)](State& s) {
        s.AsParticipant("$tleave");  // no participant yet: nothing
        s.SetParticipant(bob.lock());
        s.Msg().Actor().SendGood("You send bob away.");
        s.AsParticipant("$tleave");
        EXPECT_EQ(has::FindName(s.Actor()).Name(""), "ann");
        EXPECT_EQ(has::FindName(s.Participant()).Name(""), "bob");
      },
      {"tsend"});
  Parse(ann_.thing, "tsend");
  EXPECT_EQ(ann_.Writes(), std::vector<std::string>{
                               Block("\x1b[32mYou send bob away.\n\x1b[33mbob leaves you.\n")});
  EXPECT_EQ(bob_.Writes(), std::vector<std::string>{Block("\n\x1b[33mYou leave.\n")});
  EXPECT_EQ(cat_.Writes(), std::vector<std::string>{Block("\n\x1b[33mbob leaves.\n")});
}

// A nested command that asks for a lock makes the enclosing command run again.
TEST_F(StateTest, NestedCommandAsksForLock) {
  has::Inventory* to = Inv(there_);
  int inner = 0;
  AddHandler(
      [&inner, to](State& s) {
        ++inner;
        if (!s.CanLock(to)) {
          s.AddLock(to);
          return;
        }
        s.SetOk();
      },
      {"$tneed"});
  std::vector<bool> oks;
  AddHandler(
      [&oks](State& s) {
        s.ScriptNone("$tneed");
        oks.push_back(s.Ok());
      },
      {"twrap"});
  Parse(ann_.thing, "twrap");
  EXPECT_EQ(inner, 2);
  EXPECT_EQ(oks, (std::vector<bool>{false, true}));
  EXPECT_EQ(ann_.Writes().size(), 1u);
}

// A handler that throws leaves no lock behind: the exception reaches the caller and
// the next command on the same location runs.
TEST_F(StateTest, ThrowingHandlerReleasesLocks) {
  has::Inventory* to = Inv(there_);
  AddHandler(
      [to](State& s) {
        if (!s.CanLock(to)) {
          s.AddLock(to);
          return;
        }
        throw std::runtime_error("boom");
      },
      {"tboom"});
  AddHandler([](State& s) { s.Msg().Actor().Send("fine"); }, {"tfine"});
  EXPECT_THROW(Parse(ann_.thing, "tboom"), std::runtime_error);
  // Would wait for ever on a lock left taken.
  auto done = std::async(std::launch::async, [this] { Parse(bob_.thing, "tfine"); });
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(bob_.Writes(), std::vector<std::string>{Block("\x1b[0mfine\n")});
  EXPECT_TRUE(ann_.Writes().empty());
}

// Init installs Script as the event queue's hook: a queued $ line runs as a command of
// its thing, and the players there hear it.
TEST_F(StateTest, EventsRunThroughScript) {
  std::promise<std::string> ran;
  AddHandler(
      [&ran](State& s) {
        s.Msg().Observer().SendInfo("The clock ticks.");
        ran.set_value(has::FindName(s.Actor()).Name("") + " " + s.Input().at(0));
      },
      {"$ttick"});
  has::ThingPtr clock = attr::NewThing(attr::NewName("clock"), attr::NewAlias({"clock"}));
  Inv(here_)->Add(clock);
  Inv(here_)->Enable(clock);
  // Whatever way the test ends, the pool stops, the second is whole again and no
  // later test's events run as commands.
  struct Restore {
    ~Restore() {
      runtime::StopPool();
      event::SetSecondForTesting(1s);
      event::SetScript(nullptr);
    }
  } restore;
  Init();
  event::SetSecondForTesting(1ms);
  runtime::StartPool(2);
  event::Queue(clock, "$ttick Once", 1s, 0s);
  std::future<std::string> f = ran.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), "clock Once");
  EXPECT_TRUE(test_support::WaitNoEventPending()) << event::PendingCount() << " events left";
  EXPECT_EQ(ann_.Writes(), std::vector<std::string>{Block("\n\x1b[33mThe clock ticks.\n")});
}

// Many tasks moving players between two locations and shouting across both never
// deadlock, and every player ends up in exactly one place.
TEST(StateConcurrencyTest, MovesAndShoutsAcrossLocations) {
  RegistryRestorer registry;
  has::ThingPtr a = NewLocation("A");
  has::ThingPtr b = NewLocation("B");
  AddHandler(
      [a, b](State& s) {
        has::Inventory* to = s.Where() == Inv(a) ? Inv(b) : Inv(a);
        if (!s.CanLock(to)) {
          s.AddLock(to);
          return;
        }
        s.Msg().Observer().SendInfo("someone leaves.");
        s.Msg().Observers(to).SendInfo("someone arrives.");
        s.Where()->Move(s.Actor(), to);
        s.SetOk();
      },
      {"tswap"});
  AddHandler(
      [a, b](State& s) {
        bool asked = false;
        for (has::Inventory* i : {Inv(a), Inv(b)}) {
          if (!s.CanLock(i)) {
            s.AddLock(i);
            asked = true;
          }
        }
        if (asked) return;
        size_t players = Inv(a)->Players().size() + Inv(b)->Players().size();
        s.Msg().Actor().Send(std::to_string(players));
        s.Msg().Observers().SendInfo("someone shouts.");
      },
      {"tshout"});
  constexpr int kPlayers = 8;
  constexpr int kRounds = 200;
  std::vector<has::ThingPtr> players;
  std::vector<std::shared_ptr<Recorder>> outs;
  for (int i = 0; i < kPlayers; ++i) {
    outs.push_back(std::make_shared<Recorder>());
    players.push_back(
        attr::NewThing(attr::NewName("p"), attr::NewInventory(), attr::NewPlayer(outs.back())));
    has::Inventory* start = i % 2 ? Inv(a) : Inv(b);
    start->Add(players.back());
    start->Enable(players.back());
  }
  std::vector<std::thread> tasks;
  for (int i = 0; i < kPlayers; ++i) {
    tasks.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        Parse(players[i], r % 4 == 0 ? "tshout" : "tswap");
        outs[i]->Clear();
      }
    });
  }
  for (std::thread& t : tasks) t.join();
  for (const has::ThingPtr& p : players) {
    has::Inventory* where = has::FindLocate(p).Where();
    ASSERT_TRUE(where == Inv(a) || where == Inv(b));
    auto here = where->Players();
    EXPECT_EQ(std::count(here.begin(), here.end(), p), 1);
    Leave(p);
  }
}

}  // namespace
}  // namespace veskar::cmd
