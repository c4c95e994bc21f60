#include "event/event.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "support/support.h"

namespace veskar::event {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// A stand-in for a world object: a Thing with a name and nothing else. The event
// queue never looks inside a thing; the installed hooks give it a name and a
// String() form. Nothing here is called by the queue.
class NamedThing final : public has::Thing {
 public:
  explicit NamedThing(std::string name) : name_(std::move(name)) {}

  // The name the hooks report.
  const std::string& name() const { return name_; }

  void Add(has::AttributePtr) override {}
  void Add(std::vector<has::AttributePtr>) override {}
  has::AttributePtr Remove(const has::Attribute&) override { return nullptr; }
  bool Collectable() const override { return false; }
  has::ThingPtr Copy() const override { return std::make_shared<NamedThing>(name_); }
  has::ThingPtr DeepCopy() const override { return Copy(); }
  text::tree::Node* Dump(text::tree::Node* node) const override { return node; }
  void DumpToLog(std::string_view, std::source_location) const override {}
  std::vector<has::Attribute*> FindAttrs(has::Kind) const override { return {}; }
  void Free() override { freed_ = true; }
  bool Freed() const override { return freed_; }
  void LoadHooks() override {}
  void ResetHooks() override {}
  void SaveHooks() override {}
  void NotUnique() override {}
  std::string Ref() const override { return name_; }
  void SetOrigins() override {}
  std::string UID() const override { return name_; }
  std::string String() const override { return name_; }
  void Unmarshal(int, const recordjar::Record&) override {}
  recordjar::Record Marshal() const override { return {}; }

 private:
  const std::string name_;
  bool freed_ = false;
};

has::ThingPtr MakeThing(std::string name) { return std::make_shared<NamedThing>(std::move(name)); }

const std::string& NameOf(const has::ThingPtr& t) {
  return static_cast<const NamedThing&>(*t).name();
}

// The pool runs for the whole test program and is stopped before exit, so no
// pool thread is left running while statics are destroyed.
class PoolEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { runtime::StopPool(); }
};
[[maybe_unused]] ::testing::Environment* const pool_environment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

// One call of the Script hook.
struct Call {
  has::ThingPtr thing;
  std::string input;
  std::chrono::steady_clock::time_point at;
};

class EventTest : public ::testing::Test {
 protected:
  // Tests of timing run on shortened seconds.
  static constexpr auto kSecond = 20ms;

  void SetUp() override {
    config::ResetDefaults();
    log::SetLongFormat(false);
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      // Short format: "2006/01/02 15:04:05 message\n".
      std::string_view message = line.substr(20);
      if (message.ends_with('\n')) message.remove_suffix(1);
      lines_.emplace_back(message);
    });
    SetScript([this](const has::ThingPtr& thing, std::string_view input) {
      if (input == "THROW") Throw();
      std::lock_guard lock(mu_);
      calls_.push_back({thing, std::string(input), std::chrono::steady_clock::now()});
      cv_.notify_all();
    });
    SetFindName([](const has::ThingPtr& t, std::string_view dflt) {
      return NameOf(t).empty() ? std::string(dflt) : NameOf(t);
    });
    SetThingString([](const has::ThingPtr& t) { return "thing:" + NameOf(t); });
    SetSecondForTesting(kSecond);
    runtime::StartPool(4);
  }

  void TearDown() override {
    WaitIdle();
    SetBeforeDecideForTesting(nullptr);
    SetSecondForTesting(1s);
    SetScript(nullptr);
    SetFindName(nullptr);
    SetThingString(nullptr);
    log::SetSink(nullptr);
    config::ResetDefaults();
  }

  [[gnu::noinline]] static void Throw() { throw std::runtime_error("the lamp broke"); }

  // Waits until every queued event has finished.
  static void WaitIdle() {
    test_support::WaitNoEventPending();
    ASSERT_EQ(PendingCount(), 0u);
  }

  // Waits until the Script hook has run n times in all.
  std::vector<Call> WaitCalls(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return calls_.size() >= n; });
    return calls_;
  }

  std::vector<Call> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

  // The logged messages that contain needle.
  std::vector<std::string> Lines(std::string_view needle = "") {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      if (l.find(needle) != std::string::npos) out.push_back(l);
    }
    return out;
  }

  // The whole seconds an event was queued for, from its "Event queued in" line.
  int64_t QueuedSeconds(std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) {
    config::Debug.Events = true;
    auto [cancel, due] = Queue(MakeThing("x"), "LOOK", delay, jitter);
    cancel.Close();
    std::string line = Lines("Event queued in ").back();
    {
      std::lock_guard lock(mu_);
      lines_.clear();
    }
    std::smatch m;
    std::regex re("Event queued in (?:(\\d+)h)?(?:(\\d+)m)?(\\d+)s for .*");
    if (!std::regex_match(line, m, re)) {
      ADD_FAILURE() << line;
      return -1;
    }
    auto part = [&](int i) { return m[i].matched ? std::stoll(m[i].str()) : 0; };
    return part(1) * 3600 + part(2) * 60 + part(3);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;         // Guarded by mu_.
  std::vector<std::string> lines_;  // Guarded by mu_.
};

// The wait is the delay cut to whole seconds, at least one: Queue returns the due
// time that many (shortened) seconds from the call, and no line runs before its due
// time. Events wait side by side.
TEST_F(EventTest, FiresAfterWholeSeconds) {
  struct Case {
    const char* input;
    std::chrono::nanoseconds delay, jitter;
    int seconds;
  };
  const Case cases[] = {{"A", 0s, 0s, 1}, {"B", 1900ms, 0s, 1}, {"C", 2900ms, 999ms, 2}};
  std::map<std::string, Time> due;
  for (const Case& c : cases) {
    const Time before = Now();
    Queued q = Queue(MakeThing(c.input), c.input, c.delay, c.jitter);
    const Time after = Now();
    EXPECT_GE(q.due, before + c.seconds * kSecond) << c.input;
    EXPECT_LE(q.due, after + c.seconds * kSecond) << c.input;
    due[c.input] = q.due;
  }
  EXPECT_LT(due["B"], due["C"]);

  std::vector<Call> calls = WaitCalls(3);
  ASSERT_EQ(calls.size(), 3u);
  std::set<std::string> ran;
  for (const auto& call : calls) {
    ran.insert(call.input);
    EXPECT_GE(call.at, due[call.input]) << call.input;
  }
  EXPECT_EQ(ran, (std::set<std::string>{"A", "B", "C"}));
  // Once an event has run, no time is left until its due time.
  EXPECT_LE(SecondsUntil(due["A"]), 0s);
}

// The wait in whole seconds for delays and jitters that are cut, negative or huge.
TEST_F(EventTest, WaitIsWholeSecondsAtLeastOne) {
  struct Case {
    std::chrono::nanoseconds delay, jitter;
    int64_t seconds;
  };
  const Case cases[] = {
      {0s, 0s, 1},
      {999ms, 0s, 1},
      {2900ms, 0s, 2},
      {2900ms, 1s, 2},
      {2s, 1999ms, 2},
      {-5s, 0s, 1},
      {90s, 0s, 90},
      {2h, 0s, 7200},
      // A delay beyond any clock waits about a century instead of overflowing.
      {std::chrono::nanoseconds::max(), 0s, int64_t{100} * 366 * 24 * 3600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QueuedSeconds(c.delay, c.jitter), c.seconds)
        << "delay " << c.delay.count() << "ns jitter " << c.jitter.count() << "ns";
  }
}

// Jitter adds a uniform 0 to jitter-1 whole seconds: every value is seen, none other.
TEST_F(EventTest, JitterBounds) {
  std::set<int64_t> seen;
  for (int i = 0; i < 200; ++i) seen.insert(QueuedSeconds(5s, 3500ms));
  EXPECT_EQ(seen, (std::set<int64_t>{5, 6, 7}));
}

// Closing the handle first means the line never runs; the cancellation is logged.
TEST_F(EventTest, CancelledFirstNeverRuns) {
  config::Debug.Events = true;
  has::ThingPtr thing = MakeThing("a brass lamp");
  std::weak_ptr<has::Thing> weak = thing;
  auto [cancel, due] = Queue(std::move(thing), "$RESET #UID-7", 1s, 0s);
  Cancel copy = cancel;
  EXPECT_TRUE(copy.Pending());
  EXPECT_EQ(copy.Addr(), cancel.Addr());

  EXPECT_TRUE(cancel.Close());
  EXPECT_FALSE(cancel.Close());  // closing again is harmless
  EXPECT_FALSE(copy.Close());
  EXPECT_FALSE(copy.Pending());
  WaitIdle();
  std::this_thread::sleep_for(3 * kSecond);  // well past the due time

  EXPECT_THAT(Calls(), IsEmpty());
  // The held handle no longer keeps the thing alive.
  EXPECT_TRUE(weak.expired());
  EXPECT_THAT(Lines("Event "),
              ElementsAre("Event queued in 1s for thing:a brass lamp: \"a brass lamp\" Input: "
                          "\"$RESET #UID-7\"",
                          "Event cancelled for thing:a brass lamp: \"a brass lamp\" Input: "
                          "\"$RESET #UID-7\""));
}

// A handle closed when the timer has already fired, before the event has run, still
// stops the line; the event is dropped without a log line and its timer is kept.
TEST_F(EventTest, CancelAtTheMomentOfFiring) {
  config::Debug.Events = true;
  std::mutex handle_mu;
  Cancel handle;  // Guarded by handle_mu.
  bool closed = false;
  SetBeforeDecideForTesting([&] {
    std::lock_guard lock(handle_mu);
    closed = handle.Close();
  });
  {
    std::lock_guard lock(handle_mu);
    handle = Queue(MakeThing("a door"), "CLOSE #UID-3", 0s, 0s).cancel;
  }
  WaitIdle();

  std::lock_guard lock(handle_mu);
  EXPECT_TRUE(closed);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_THAT(Lines("Event "), ElementsAre(StartsWith("Event queued in 1s")));
  EXPECT_GE(CachedTimersForTesting(), 1u);
}

// After the event has fired, closing has no effect and reports so; the thing is let go.
TEST_F(EventTest, CloseAfterFiringHasNoEffect) {
  has::ThingPtr thing = MakeThing("a rat");
  std::weak_ptr<has::Thing> weak = thing;
  Queued q = Queue(std::move(thing), "$ACTION squeaks", 1s, 0s);
  ASSERT_EQ(WaitCalls(1).size(), 1u);
  WaitIdle();
  {
    std::lock_guard lock(mu_);
    calls_.clear();  // the call held the thing too
  }
  EXPECT_FALSE(q.cancel.Pending());
  EXPECT_FALSE(q.cancel.Close());
  EXPECT_TRUE(weak.expired());
}

// With Debug.Events the queued and delivered lines name the wait, the thing, its name
// (taken when queued) and the input; without it nothing is logged.
TEST_F(EventTest, DebugEventsLines) {
  auto quiet = Queue(MakeThing("a cat"), "$ACTION purrs", 0s, 0s);
  config::Debug.Events = true;
  auto loud = Queue(MakeThing(""), "$ACTION \"meows\"", 3s, 0s);
  WaitCalls(2);
  WaitIdle();
  EXPECT_THAT(
      Lines("Event "),
      ElementsAre("Event queued in 3s for thing:: \"Unknown\" Input: \"$ACTION \\\"meows\\\"\"",
                  MatchesRegex("Event delivered \\(delayed [0-9.]+(ns|µs|ms|s)\\) for "
                               "thing:: \"Unknown\" Input: \"\\$ACTION \\\\\"meows\\\\\"\"")));
}

// A line that throws logs the panic, the error and the stack of the throw (naming the
// function that threw), and the server carries on with the next event.
TEST_F(EventTest, PanicIsLoggedWithTrace) {
  Queue(MakeThing("a lamp"), "THROW", 0s, 0s);
  WaitIdle();
  Queue(MakeThing("a lamp"), "LOOK", 0s, 0s);
  ASSERT_EQ(WaitCalls(1).size(), 1u);

  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "EVENT PANICKED thing:a lamp: \"a lamp\" Input: \"THROW\"");
  EXPECT_THAT(lines[1], StartsWith("the lamp broke: "));
  EXPECT_THAT(lines[1], HasSubstr("EventTest::Throw"));
}

// With Debug.Panic the exception is not caught and ends the process.
TEST_F(EventTest, DebugPanicEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        config::Debug.Panic = true;
        Queue(MakeThing("a lamp"), "THROW", 0s, 0s);
        std::this_thread::sleep_for(10s);
      },
      "the lamp broke");
}

// An event that queues the next one from its line (as repeating actions do) reuses
// the timer it fired on; a loop's cache never holds more than ten.
TEST_F(EventTest, TimersAreReused) {
  std::atomic<int> left{20};
  SetScript([&](const has::ThingPtr& thing, std::string_view input) {
    if (input == "FAN") {
      for (int i = 0; i < 30; ++i) Queue(thing, "MANY", 0s, 0s);
    } else if (input != "MANY" && --left > 0) {
      Queue(thing, "$ACTION again", 0s, 0s);
    }
  });
  // Queued off the loops: a new timer on one of them, which the chain then reuses.
  Queue(MakeThing("a bird"), "$ACTION again", 0s, 0s);
  const std::size_t made = TimersMadeForTesting();
  while (left > 0) std::this_thread::sleep_for(1ms);
  WaitIdle();
  EXPECT_EQ(TimersMadeForTesting(), made);

  // Thirty timers of one loop at once: ten are kept.
  const std::size_t before = CachedTimersForTesting();
  Queue(MakeThing("a"), "FAN", 0s, 0s);
  WaitIdle();
  EXPECT_GE(CachedTimersForTesting(), before);
  EXPECT_LE(CachedTimersForTesting(), 10u * 4);
}

// Many events fire while other threads close their handles at random moments: each
// event either runs once or was stopped by the Close that returned true, never both.
TEST_F(EventTest, ConcurrentCloseAndFire) {
  SetSecondForTesting(1ms);
  constexpr int kEvents = 2000;
  std::mutex ran_mu;
  std::vector<int> ran(kEvents, 0);
  SetScript([&](const has::ThingPtr&, std::string_view input) {
    std::lock_guard lock(ran_mu);
    ++ran[std::stoi(std::string(input))];
  });
  std::vector<Cancel> handles;
  for (int i = 0; i < kEvents; ++i) {
    handles.push_back(
        Queue(MakeThing("t"), std::to_string(i), std::chrono::seconds(i % 4), 0s).cancel);
  }
  std::vector<int> stopped(kEvents, 0);
  std::vector<std::thread> closers;
  for (int t = 0; t < 4; ++t) {
    closers.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = t; i < kEvents; i += 4) {
        if (rng() % 2) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 50));
        stopped[i] = handles[i].Close() ? 1 : 0;
      }
    });
  }
  for (auto& c : closers) c.join();
  WaitIdle();
  int delivered = 0, cancelled = 0;
  for (int i = 0; i < kEvents; ++i) {
    EXPECT_EQ(ran[i] + stopped[i], 1) << "event " << i;
    delivered += ran[i];
    cancelled += stopped[i];
  }
  EXPECT_EQ(delivered + cancelled, kEvents);
}

// An empty handle does nothing.
TEST(CancelTest, EmptyHandle) {
  Cancel none;
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.Pending());
  EXPECT_FALSE(none.Close());
  EXPECT_EQ(none.Addr(), nullptr);
  EXPECT_EQ(Cancel::kTypeName, "event.Cancel");
}

}  // namespace
}  // namespace veskar::event
