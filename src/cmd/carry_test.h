// A small world for the tests of the commands that carry things and put them to
// use: a hall with the players ann (who acts) and bob (who watches), each with two
// hands and a head, and helpers that build items and run a line for ann.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "attr/alias.h"
#include "attr/body.h"
#include "attr/cleanup.h"
#include "attr/exits.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "attr/vetoes.h"
#include "cmd/cmd.h"
#include "cmd/cmd_test_world.h"
#include "event/event.h"
#include "has/thing.h"
#include "runtime/runtime.h"
#include "support/support.h"

namespace veskar::cmd::carry_test {

using namespace std::chrono_literals;

using test_world::kPrompt;
using test_world::Put;

// A message in green (success), red (refusal) or yellow (information).
inline std::string Good(std::string_view s) { return "\x1b[32m" + std::string(s); }
inline std::string Bad(std::string_view s) { return "\x1b[31m" + std::string(s); }
inline std::string Info(std::string_view s) { return "\x1b[33m" + std::string(s); }

// What the actor receives for one command made of these messages.
inline std::string ActorGets(std::initializer_list<std::string> messages) {
  std::string out;
  for (const std::string& m : messages) {
    if (!out.empty()) out += '\n';
    out += m;
  }
  return out + "\n" + std::string(kPrompt);
}
// What an onlooker receives: the same after a line feed that leaves its input line;
// nothing at all for no messages.
inline std::string ObserverGets(std::initializer_list<std::string> messages) {
  if (messages.size() == 0) return {};
  return "\n" + ActorGets(messages);
}

// A connection's writer that keeps what it is given, joined.
using Recorder = test_world::TextRecorder;

struct TestPlayer {
  has::ThingPtr thing;
  std::shared_ptr<Recorder> out;
};

class CarryTest : public ::testing::Test {
 protected:
  // Timers are started and stopped on the shared pool; they are an hour long, so none
  // fires during a test.
  static void SetUpTestSuite() { runtime::StartPool(1); }
  static void TearDownTestSuite() { runtime::StopPool(); }

  ~CarryTest() override {
    for (TestPlayer* p : {&ann_, &bob_}) {
      test_world::Leave(p->thing);
      p->thing->Free();
    }
    hall_->Free();
    for (const has::ThingPtr& t : loose_) {
      if (!t->Freed()) t->Free();
    }
    // Freeing cancels every timer; the cancelled events finish on the pool.
    test_support::WaitNoEventPending();
  }

  // A thing named name (its article included), known by the aliases, with the other
  // attributes. Kept to be freed at the end when it ends up nowhere.
  template <class... A>
  has::ThingPtr Item(std::string name, const std::vector<std::string>& aliases,
                     std::unique_ptr<A>... attrs) {
    has::ThingPtr t = attr::NewThing(attr::NewName(std::move(name)), attr::NewAlias(aliases),
                                     std::move(attrs)...);
    loose_.push_back(t);
    return t;
  }

  // A veto of the command word with the message.
  static std::unique_ptr<attr::Vetoes> Veto(std::string_view cmd, std::string msg) {
    return attr::NewVetoes({attr::NewVeto(cmd, std::move(msg))});
  }

  // Runs the line for ann; then Ann() and Bob() give what each received.
  void Run(std::string_view line) {
    ann_.out->Take();
    bob_.out->Take();
    Parse(ann_.thing, line);
  }
  std::string Ann() { return ann_.out->Take(); }
  std::string Bob() { return bob_.out->Take(); }

  // What ann carries, by name, oldest first.
  std::vector<std::string> Carried() const { return Names(ann_.thing); }
  // The names of what t's inventory holds (players, contents, narratives), oldest first.
  static std::vector<std::string> Names(const has::ThingPtr& t) {
    std::vector<std::string> out;
    for (const has::ThingPtr& i : has::FindInventory(t).Everything()) {
      out.push_back(has::FindName(i).Name("?"));
    }
    return out;
  }

  TestPlayer NewPlayer(const std::string& name) {
    auto out = std::make_shared<Recorder>();
    has::ThingPtr t =
        test_world::NewPlayerThing(name, out, attr::NewBody({"HAND", "HAND", "HEAD"}));
    Put(t, hall_);
    return {t, out};
  }

  has::ThingPtr hall_ =
      attr::NewThing(attr::NewName("Hall"), attr::NewInventory(), attr::NewExits());
  std::vector<has::ThingPtr> loose_;
  TestPlayer ann_ = NewPlayer("ann");
  TestPlayer bob_ = NewPlayer("bob");
};

}  // namespace veskar::cmd::carry_test
