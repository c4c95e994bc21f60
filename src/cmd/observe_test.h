// A small world for the tests of the observation commands: a hall with a way north
// to a yard, the players ann and bob in the hall, and helpers that run a command and
// give back what each player received.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/alias.h"
#include "attr/description.h"
#include "attr/exits.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "cmd/cmd.h"
#include "cmd/cmd_test_world.h"
#include "cmd/registry.h"
#include "has/thing.h"
#include "has/writer.h"

namespace veskar::cmd::observe_test {

using test_world::kPrompt;

// A connection's writer that keeps every write; Take gives everything written
// since the last Take, each prompt replaced by "|".
class Recorder final : public has::Writer {
 public:
  size_t Write(std::string_view data) override { return text_.Write(data); }
  std::string Take() {
    const std::string text = text_.Take();
    std::string out;
    for (size_t pos = 0;;) {
      size_t p = text.find(kPrompt, pos);
      if (p == std::string::npos) {
        out += text.substr(pos);
        break;
      }
      out += text.substr(pos, p - pos) + "|";
      pos = p + kPrompt.size();
    }
    return out;
  }

 private:
  test_world::TextRecorder text_;
};

struct TestPlayer {
  has::ThingPtr thing;
  std::shared_ptr<Recorder> out;
};

using test_world::Inv;
using test_world::Put;

class ObserveTest : public ::testing::Test {
 protected:
  // The commands a test registers go with it.
  RegistryRestorer registry_;

  ObserveTest() {
    has::FindExits(hall_).Link(0, Inv(yard_));  // north
    ann_ = NewPlayer("Ann");
    bob_ = NewPlayer("Bob");
  }
  ~ObserveTest() override {
    // Players are not owned by their location: take them out before it goes.
    for (const TestPlayer& p : players_) {
      test_world::Leave(p.thing);
      p.thing->Free();
    }
    hall_->Free();
    yard_->Free();
  }

  // A player in the hall with the name and alias given and the extra attributes.
  template <class... A>
  TestPlayer NewPlayer(const std::string& name, std::unique_ptr<A>... extra) {
    auto out = std::make_shared<Recorder>();
    has::ThingPtr t = test_world::NewPlayerThing(name, out, std::move(extra)...);
    Put(t, hall_);
    players_.push_back({t, out});
    return players_.back();
  }

  // Runs line as ann's command. Returns what ann received ("|" for each prompt).
  std::string Ann(std::string_view line) {
    for (const TestPlayer& p : players_) p.out->Take();
    Parse(ann_.thing, line);
    return ann_.out->Take();
  }

  // What p received since the last command.
  static std::string Heard(const TestPlayer& p) { return p.out->Take(); }

  has::ThingPtr hall_ =
      attr::NewThing(attr::NewName("the great hall"), attr::NewDescription("A long hall."),
                     attr::NewInventory(), attr::NewExits());
  has::ThingPtr yard_ =
      attr::NewThing(attr::NewName("the yard"), attr::NewInventory(), attr::NewExits());
  TestPlayer ann_;
  TestPlayer bob_;

 private:
  std::vector<TestPlayer> players_;
};

}  // namespace veskar::cmd::observe_test
