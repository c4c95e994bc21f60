// The fixture of the timed attributes' tests: the shared pool running, a Script hook
// that records every delivered event, a log that keeps its lines, and small helpers
// to build rooms and items.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "attr/attribute.h"
#include "attr/inventory.h"
#include "attr/thing.h"
#include "config/config.h"
#include "event/event.h"
#include "has/thing.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "support/support.h"
#include "text/tree/tree.h"

namespace veskar::attr::testing {

// An OnAction with one fixed text.
class FakeOnAction final : public Implements<FakeOnAction, has::OnAction> {
 public:
  explicit FakeOnAction(std::string text) : text_(std::move(text)) {}
  static has::AttributePtr Decode(std::string_view) { return nullptr; }
  std::string ActionText() const override { return text_; }
  has::AttributePtr Copy() const override { return std::make_unique<FakeOnAction>(text_); }
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{}", Header());
  }
  std::pair<std::string, std::string> Marshal() const override { return {}; }

 private:
  std::string text_;
};

// One delivered event.
struct Delivered {
  has::ThingPtr thing;
  std::string input;
  std::chrono::steady_clock::time_point at;
};

class TimedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::ResetDefaults();
    log::SetLongFormat(false);
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      std::string_view message = line.substr(20);  // after "2006/01/02 15:04:05 "
      if (message.ends_with('\n')) message.remove_suffix(1);
      lines_.emplace_back(message);
    });
    event::SetScript([this](const has::ThingPtr& thing, std::string_view input) {
      std::lock_guard lock(mu_);
      delivered_.push_back({thing, std::string(input), std::chrono::steady_clock::now()});
      cv_.notify_all();
    });
    runtime::StartPool(2);
  }

  void TearDown() override {
    // Freeing the things cancels what they queued; the cancelled events finish here.
    // Things in no inventory go first and free what they hold.
    for (const has::ThingPtr& t : made_) {
      if (!t->Freed() && has::FindLocate(t).Where() == nullptr) t->Free();
    }
    for (const has::ThingPtr& t : made_) {
      if (!t->Freed()) t->Free();
    }
    made_.clear();
    test_support::WaitNoEventPending();
    EXPECT_EQ(event::PendingCount(), 0u);
    event::SetSecondForTesting(std::chrono::seconds(1));
    event::SetScript(nullptr);
    log::SetSink(nullptr);
  }

  static void TearDownTestSuite() { runtime::StopPool(); }

  // A thing with the attributes, freed (with what it holds) at the end of the test.
  template <class... A>
  has::ThingPtr Make(std::unique_ptr<A>... attrs) {
    has::ThingPtr t = NewThing(std::move(attrs)...);
    made_.push_back(t);
    return t;
  }

  // A room: a thing with an inventory.
  has::ThingPtr Room() { return Make(NewInventory()); }

  // Adds t to where's inventory, enabled, or disabled when enabled is false.
  static void Put(const has::ThingPtr& t, const has::ThingPtr& where, bool enabled = true) {
    has::Inventory& inv = has::FindInventory(where);
    inv.Add(t);
    if (enabled) inv.Enable(t);
  }

  // Puts t into where and makes where its origin.
  static void Home(const has::ThingPtr& t, const has::ThingPtr& where, bool enabled = true) {
    Put(t, where, enabled);
    t->SetOrigins();
  }

  // Waits until n events have been delivered in all (or a generous limit passes).
  std::vector<Delivered> WaitDelivered(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return delivered_.size() >= n; });
    return delivered_;
  }

  std::vector<Delivered> DeliveredSoFar() {
    std::lock_guard lock(mu_);
    return delivered_;
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

  // The rendered dump of one attribute.
  static std::string DumpOf(const has::Attribute& a) {
    text::tree::Tree tree;
    a.Dump(tree.Branch());
    return tree.Render();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Delivered> delivered_;  // guarded by mu_
  std::vector<std::string> lines_;    // guarded by mu_
  std::vector<has::ThingPtr> made_;
};

}  // namespace veskar::attr::testing
