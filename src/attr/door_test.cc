#include "attr/door.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/exits.h"
#include "attr/fake_kinds_test.h"
#include "attr/init.h"
#include "attr/inventory.h"
#include "attr/thing.h"
#include "config/config.h"
#include "event/event.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "runtime/runtime.h"
#include "support/support.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Named;

constexpr uint8_t kNorth = 0, kEast = 2, kWest = 6;

// The pool runs for the whole test program and is stopped before exit, so no pool
// thread is left running while statics are destroyed.
class PoolEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { runtime::StopPool(); }
};
[[maybe_unused]] ::testing::Environment* const pool_environment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

Door& DoorOf(const has::ThingPtr& t) { return dynamic_cast<Door&>(has::FindDoor(t)); }

// Two locations, the hall west of the yard, with a gate in the hall blocking the way
// east. Events run on shortened seconds through a Script hook that plays the OPEN and
// CLOSE commands; it and the test body change the world only under world_, as the
// commands would under the locations' locks.
class DoorTest : public ::testing::Test {
 protected:
  static constexpr auto kSecond = 40ms;

  void SetUp() override {
    Init();
    config::ResetDefaults();
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
    event::SetScript([this](const has::ThingPtr& thing, std::string_view input) {
      {
        std::lock_guard world(world_);
        if (input.starts_with("CLOSE ")) DoorOf(thing).Close();
        if (input.starts_with("OPEN ")) DoorOf(thing).Open();
      }
      std::lock_guard lock(mu_);
      calls_.emplace_back(thing, std::string(input));
      cv_.notify_all();
    });
    event::SetSecondForTesting(kSecond);
    runtime::StartPool(2);

    has::FindExits(hall_).Link(kEast, &has::FindInventory(yard_));
    has::FindExits(yard_).Link(kWest, &has::FindInventory(hall_));
  }

  void TearDown() override {
    WaitIdle();
    event::SetScript(nullptr);
    event::SetSecondForTesting(1s);
    log::SetSink(nullptr);
    hall_->Free();
    yard_->Free();
  }

  // A gate in the hall: closed or open, returning after reset.
  has::ThingPtr Gate(bool open, std::chrono::nanoseconds reset) {
    auto gate = NewThing(Named("the gate"), NewDoor(kEast, open, reset, 0s));
    has::FindInventory(hall_).Add(gate);
    has::FindInventory(hall_).Enable(gate);
    return gate;
  }

  static void WaitIdle() {
    test_support::WaitNoEventPending();
    ASSERT_EQ(event::PendingCount(), 0u);
  }

  // Waits until the hook has run n times in all; the inputs so far.
  std::vector<std::string> WaitCalls(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return calls_.size() >= n; });
    std::vector<std::string> inputs;
    for (const auto& [thing, input] : calls_) inputs.push_back(input);
    return inputs;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

  has::ThingPtr hall_ = NewThing(Named("the hall"), NewInventory(), NewExits());
  has::ThingPtr yard_ = NewThing(Named("the yard"), NewInventory(), NewExits());
  std::mutex world_;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<has::ThingPtr, std::string>> calls_;  // guarded by mu_
  std::vector<std::string> lines_;                            // guarded by mu_
};

// Opening a closed door queues CLOSE for it, which puts it back and queues nothing
// more. Closing a door by hand before its minute is up cancels the return.
TEST_F(DoorTest, OpenedByHandReturnsUnlessClosedByHand) {
  auto gate = Gate(false, 1s);
  Door& door = DoorOf(gate);
  {
    std::lock_guard world(world_);
    door.Open();
    EXPECT_TRUE(door.Opened());
    EXPECT_TRUE(door.Pending());
    EXPECT_GT(door.Due(), event::Now());
  }
  EXPECT_THAT(WaitCalls(1), ElementsAre("CLOSE " + gate->UID()));
  WaitIdle();
  {
    std::lock_guard world(world_);
    EXPECT_TRUE(door.Closed());
    EXPECT_FALSE(door.Pending());
  }

  auto slow_gate = Gate(false, 1min);
  Door& slow = DoorOf(slow_gate);
  config::Debug.Events = true;
  {
    std::lock_guard world(world_);
    slow.Open();
    slow.Open();  // already open: the pending return stays as it is
    EXPECT_TRUE(slow.Pending());
    slow.Close();
    EXPECT_FALSE(slow.Pending());
  }
  // The cancelled event is gone without running its line. The event's log lines name
  // the door thing and its name.
  WaitIdle();
  EXPECT_THAT(WaitCalls(1), ElementsAre("CLOSE " + gate->UID()));
  const std::string about =
      " for " + slow_gate->String() + ": \"the gate\" Input: \"CLOSE " + slow_gate->UID() + "\"\n";
  EXPECT_THAT(Lines(), Contains(EndsWith("Event queued in 1m0s" + about)));
  EXPECT_THAT(Lines(), Contains(EndsWith("Event cancelled" + about)));
}

// A door that starts open queues OPEN when closed; one with no delay never returns.
TEST_F(DoorTest, ReturnsToInitialStateOnly) {
  auto open_gate = Gate(true, 1s);
  auto fixed_gate = Gate(false, 0s);
  {
    std::lock_guard world(world_);
    DoorOf(fixed_gate).Open();
    EXPECT_FALSE(DoorOf(fixed_gate).Pending());
    DoorOf(open_gate).Close();
    EXPECT_TRUE(DoorOf(open_gate).Pending());
  }
  EXPECT_THAT(WaitCalls(1), ElementsAre("OPEN " + open_gate->UID()));
  WaitIdle();
  std::lock_guard world(world_);
  EXPECT_TRUE(DoorOf(open_gate).Opened());
  EXPECT_TRUE(DoorOf(fixed_gate).Opened());
}

// The other side is a copy of the gate in the yard blocking the way west, sharing
// the state: opening one side opens both, one pending return serves both, and either
// side's hand cancels it. It is made once only.
TEST_F(DoorTest, OtherSideSharesState) {
  auto gate = Gate(false, 1s);
  DoorOf(gate).OtherSide();
  std::vector<has::ThingPtr> there = has::FindInventory(yard_).Contents();
  ASSERT_EQ(there.size(), 1u);
  has::ThingPtr far = there[0];
  EXPECT_NE(far, gate);
  EXPECT_EQ(has::FindName(far).Name("?"), "the gate");
  EXPECT_EQ(has::FindLocate(far).Where(), &has::FindInventory(yard_));
  Door& near_side = DoorOf(gate);
  Door& far_side = DoorOf(far);
  EXPECT_EQ(far_side.Direction(), kWest);
  EXPECT_EQ(near_side.Direction(), kEast);

  EXPECT_NE(far_side.Check(nullptr, {"W"}), nullptr);
  {
    std::lock_guard world(world_);
    near_side.Open();
    EXPECT_TRUE(far_side.Opened());
    EXPECT_TRUE(far_side.Pending());
    EXPECT_EQ(far_side.Check(nullptr, {"W"}), nullptr);
    far_side.Close();
    EXPECT_TRUE(near_side.Closed());
    EXPECT_FALSE(near_side.Pending());
  }
  WaitIdle();

  far_side.OtherSide();
  near_side.OtherSide();
  EXPECT_EQ(has::FindInventory(yard_).Contents().size(), 1u);
  EXPECT_EQ(has::FindInventory(hall_).Contents().size(), 1u);
  EXPECT_THAT(Lines(), IsEmpty());
}

// A door that cannot have another side says why and leaves no stray thing behind.
TEST_F(DoorTest, OtherSideFailures) {
  // Logged lines end in a line feed; the message is at the end.
  auto last_line = [this] {
    std::vector<std::string> lines = Lines();
    return lines.empty() ? std::string() : lines.back();
  };
  uint64_t things = ThingCount();

  Door loose(kEast, false, 0s, 0s);
  loose.OtherSide();
  EXPECT_THAT(last_line(), HasSubstr("Door attribute has no parent\n"));

  auto nowhere = NewThing(Named("the hatch"), NewDoor(kEast, false, 0s, 0s));
  DoorOf(nowhere).OtherSide();
  EXPECT_THAT(last_line(),
              HasSubstr("Parent of door \"the hatch\" is nowhere, cannot create other side\n"));
  DoorOf(nowhere).OtherSide();  // tried once only
  EXPECT_EQ(Lines().size(), 2u);

  auto box = NewThing(NewInventory());
  auto lid = NewThing(NewDoor(kEast, false, 0s, 0s));
  has::FindInventory(box).Add(lid);
  DoorOf(lid).OtherSide();
  EXPECT_THAT(last_line(),
              HasSubstr("Parent of door \"'door'\" has no exits, cannot create other side\n"));

  auto trapdoor = NewThing(Named("a trapdoor"), NewDoor(kNorth, false, 0s, 0s));
  has::FindInventory(hall_).Add(trapdoor);
  DoorOf(trapdoor).OtherSide();
  EXPECT_THAT(last_line(), HasSubstr("There is no exit \"north\" for Door \"a trapdoor\" to "
                                     "block, cannot add other side\n"));

  EXPECT_EQ(ThingCount(), things + 4);
  nowhere->Free();
  box->Free();
}

// A closed door refuses a move its way, in any direction word, naming itself; an
// open door, another way or no words pass. Its description tells which it is.
TEST_F(DoorTest, VetoAndDescription) {
  auto gate = Gate(false, 0s);
  std::vector<has::Vetoes*> vetoes = gate->FindAttrs<has::Vetoes>();
  ASSERT_EQ(vetoes.size(), 1u);
  has::VetoPtr veto = vetoes[0]->Check(nullptr, {"east"});
  ASSERT_NE(veto, nullptr);
  EXPECT_EQ(veto->Command(), "EAST");
  EXPECT_EQ(veto->Message(), "You cannot go east, the gate is blocking your way.");
  EXPECT_NE(vetoes[0]->Check(nullptr, {"E"}), nullptr);
  EXPECT_EQ(vetoes[0]->Check(nullptr, {"W"}), nullptr);
  EXPECT_EQ(vetoes[0]->Check(nullptr, {"GET", "E"}), nullptr);
  EXPECT_EQ(vetoes[0]->Check(nullptr, has::Commands()), nullptr);
  EXPECT_EQ(has::FindDescription(gate).Description(), "It is closed.");

  DoorOf(gate).Open();
  EXPECT_EQ(vetoes[0]->Check(nullptr, {"E"}), nullptr);
  EXPECT_EQ(has::FindDescription(gate).Description(), "It is open.");

  // A nameless door is "something".
  Door bare(kEast, false, 0s, 0s);
  EXPECT_EQ(bare.Check(nullptr, {"E"})->Message(),
            "You cannot go east, something is blocking your way.");
}

// A copy starts in the initial state with nothing pending and shares nothing; Free
// cancels the pending return.
TEST_F(DoorTest, CopyAndFree) {
  auto gate = Gate(false, 60s);
  {
    std::lock_guard world(world_);
    DoorOf(gate).Open();
  }
  has::ThingPtr copy = gate->Copy();
  Door& copied = DoorOf(copy);
  EXPECT_TRUE(copied.Closed());
  EXPECT_FALSE(copied.Pending());
  EXPECT_EQ(copied.Direction(), kEast);
  copied.Open();
  EXPECT_TRUE(copied.Pending());
  copy->Free();
  EXPECT_FALSE(copied.Opened());
  EXPECT_FALSE(copied.Pending());
  {
    std::lock_guard world(world_);
    EXPECT_TRUE(DoorOf(gate).Pending());
    has::FindInventory(hall_).Disable(gate);
    has::FindInventory(hall_).Remove(gate);
    gate->Free();
  }
  WaitIdle();
  EXPECT_THAT(WaitCalls(0), IsEmpty());
}

// The record: direction words, a boolean and durations; unknown keys and direction
// words logged or read as north; what is written reads back the same.
TEST_F(DoorTest, RecordRoundTrip) {
  has::AttributePtr a = Door::Decode("exit→e open→true reset→1m30s jitter→10s");
  auto* door = dynamic_cast<Door*>(a.get());
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->Direction(), kEast);
  EXPECT_TRUE(door->Opened());
  auto [name, data] = door->Marshal();
  EXPECT_EQ(name, "door");
  const std::map<std::string, std::string> pairs = {
      {"EXIT", "EAST"}, {"OPEN", "TRUE"}, {"RESET", "1M30S"}, {"JITTER", "10S"}};
  EXPECT_EQ(recordjar::decode::PairList(data), pairs);
  EXPECT_EQ(recordjar::decode::PairList(Door::Decode(data)->Marshal().second), pairs);

  // The initial state is written, not the current one.
  door->Close();
  EXPECT_EQ(recordjar::decode::PairList(door->Marshal().second).at("OPEN"), "TRUE");

  has::AttributePtr odd = Door::Decode("exit→through lock→yes");
  EXPECT_EQ(dynamic_cast<Door*>(odd.get())->Direction(), kNorth);
  EXPECT_TRUE(dynamic_cast<Door*>(odd.get())->Closed());
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_THAT(Lines()[0], HasSubstr("Door.unmarshal unknown attribute: \"LOCK\": \"YES\"\n"));

  auto t = NewThing();
  t->Unmarshal(-1, {{"DOOR", "exit→down"}});
  EXPECT_EQ(has::FindDoor(t).Direction(), 9);
  t->Free();
}

// The dump shows the exit, the shared state and the time left of a pending return.
TEST_F(DoorTest, Dump) {
  event::SetSecondForTesting(1s);
  auto gate = NewThing(Named("the gate"), NewDoor(kEast, false, 90s, 5s));
  auto render = [&] {
    text::tree::Tree tree;
    DoorOf(gate).Dump(tree.Branch());
    return tree.Render();
  };
  std::string idle = render();
  EXPECT_THAT(idle, ContainsRegex("^`- 0x[0-9a-f]+ \\*attr\\.Door - exit: \"east\"\n"));
  EXPECT_THAT(idle, ContainsRegex("\n.*0x[0-9a-f]+ \\*attr\\.state - reset: \"1m30s\", "
                                  "jitter: \"5s\", initially open: false, open: false\n"));
  EXPECT_THAT(idle, ContainsRegex("\n.*0x0 event\\.Cancel - due: expired\n$"));

  DoorOf(gate).Open();
  std::string pending = render();
  EXPECT_THAT(pending, HasSubstr("initially open: false, open: true\n"));
  EXPECT_THAT(pending, ContainsRegex("\n.*0x[1-9a-f][0-9a-f]* event\\.Cancel - "
                                     "due: 1m(29|3[0-4])s\n$"));
  gate->Free();
}

}  // namespace
}  // namespace veskar::attr
