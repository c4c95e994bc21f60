// Tests of what the timed attributes share: the events they queue, when those fire,
// and the time they keep across Suspend, Resume, Copy and Marshal.
#include "attr/timed.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/action.h"
#include "attr/cleanup.h"
#include "attr/init.h"
#include "attr/reset.h"
#include "attr/timed_test.h"

namespace veskar::attr {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeOnAction;
using ::testing::Field;

class TimedEventTest : public testing::TimedTest {};

const Timed& TimerOf(has::Action& a) { return dynamic_cast<ActionAttr&>(a).Timer(); }
const Timed& TimerOf(has::Cleanup& a) { return dynamic_cast<CleanupAttr&>(a).Timer(); }
const Timed& TimerOf(has::Reset& a) { return dynamic_cast<ResetAttr&>(a).Timer(); }

// Every kind queues its line on behalf of the right thing, and it runs only after
// the whole-second wait; an aborted, suspended or freed timer never runs. The
// waits run on a shortened second.
TEST_F(TimedEventTest, EventsFireAfterTheirWaitUnlessCancelled) {
  constexpr auto kSecond = 50ms;
  event::SetSecondForTesting(kSecond);
  has::ThingPtr room = Room();
  has::ThingPtr origin = Room();
  has::ThingPtr mobile = Make(NewAction(1s, 0s), std::make_unique<FakeOnAction>("SAY hi"));
  has::ThingPtr idle = Make(NewAction(1s, 0s), std::make_unique<FakeOnAction>("SMILE"));
  // Resume runs the time kept, without the jitter.
  has::ThingPtr waver =
      Make(std::make_unique<ActionAttr>(1h, 1h, 1s), std::make_unique<FakeOnAction>("WAVE"));
  has::ThingPtr junk = Make(NewCleanup(1s, 0s));
  has::ThingPtr kept = Make(NewCleanup(1s, 0s));
  has::ThingPtr ball = Make(NewReset(1s, 0s, false, false));
  has::ThingPtr gone = Make(NewReset(1s, 0s, false, false));
  has::ThingPtr slow = Make(NewReset(60s, 0s, false, false));
  for (const auto& t : {mobile, idle, waver, junk, kept}) Put(t, room);
  for (const auto& t : {ball, gone, slow}) Home(t, origin);

  const event::Time start = event::Now();
  has::FindAction(mobile).Action();
  has::FindAction(idle).Action();
  has::FindAction(waver).Resume();
  has::FindCleanup(junk).Cleanup();
  has::FindCleanup(kept).Cleanup();
  has::FindReset(ball).Reset();
  has::FindReset(gone).Reset();
  has::FindReset(slow).Reset();
  const event::Time slow_queued = event::Now();
  has::FindAction(idle).Abort();
  has::FindCleanup(kept).Suspend();
  has::Inventory& home = has::FindInventory(origin);
  home.Disable(gone);
  home.Remove(gone);
  gone->Free();

  std::vector<testing::Delivered> got = WaitDelivered(4);
  // Well past the one-second waits, so a cancelled one would have run by now.
  std::this_thread::sleep_until(slow_queued + 3 * kSecond);
  got = DeliveredSoFar();
  std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.input < b.input; });
  ASSERT_THAT(got, ElementsAre(Field(&testing::Delivered::input, "$ACTION SAY hi"),
                               Field(&testing::Delivered::input, "$ACTION WAVE"),
                               Field(&testing::Delivered::input, "$CLEANUP " + junk->UID()),
                               Field(&testing::Delivered::input, "$RESET " + ball->UID())));
  EXPECT_EQ(got[0].thing, mobile);  // an action is the thing's own
  EXPECT_EQ(got[1].thing, waver);
  EXPECT_EQ(got[2].thing, room);    // a clean-up goes to the holder
  EXPECT_EQ(got[3].thing, origin);  // a reset to the origin
  for (const auto& d : got) EXPECT_GE(d.at - start, kSecond) << d.input;

  // The suspended clean-up kept its second; the slow reset, suspended after at least
  // three of its 60 seconds, keeps what it had left: no more than 57 seconds, and
  // no less than the 60 less the seconds elapsed by the time it was read (one more for
  // the rounding).
  EXPECT_EQ(TimerOf(has::FindCleanup(kept)).DueIn(), 1s);
  has::FindReset(slow).Suspend();
  const std::chrono::seconds elapsed = -event::SecondsUntil(start);
  const Timed& left = TimerOf(has::FindReset(slow));
  EXPECT_FALSE(left.Pending());
  EXPECT_LE(left.DueIn(), 57s);
  EXPECT_GE(left.DueIn(), 60s - elapsed - 1s);
}

// Suspend keeps the time left and Resume queues exactly that, without the jitter;
// a timer with no time kept does not resume.
TEST_F(TimedEventTest, SuspendAndResumeKeepTheTimeLeft) {
  has::ThingPtr origin = Room();
  has::ThingPtr ball = Make(NewReset(90s, 0s, false, false));
  has::ThingPtr loaded = Make(std::make_unique<ResetAttr>(1h, 1h, false, false, 30s));
  Home(ball, origin);
  Home(loaded, origin);
  has::Reset& reset = has::FindReset(ball);
  const Timed& timer = TimerOf(reset);

  reset.Resume();
  EXPECT_FALSE(timer.Pending()) << "nothing kept, nothing resumed";

  reset.Reset();
  ASSERT_TRUE(timer.Pending());
  reset.Suspend();
  EXPECT_FALSE(timer.Pending());
  EXPECT_EQ(timer.DueIn(), 90s);

  reset.Resume();
  EXPECT_TRUE(timer.Pending());
  EXPECT_EQ(timer.DueIn(), 0s);
  EXPECT_EQ(timer.Keep(), 90s);

  reset.Abort();
  EXPECT_FALSE(timer.Pending());
  EXPECT_EQ(timer.DueIn(), 0s);

  // A time read from a record resumes as it is, without the hour of jitter.
  has::FindReset(loaded).Resume();
  EXPECT_EQ(TimerOf(has::FindReset(loaded)).Keep(), 30s);
}

// A pending timer writes the time it has left as due_in; an idle one the time it
// kept, or no due_in at all.
TEST_F(TimedEventTest, MarshalWritesTheTimeLeft) {
  has::ThingPtr room = Room();
  has::ThingPtr mobile = Make(NewAction(90s, 5s), std::make_unique<FakeOnAction>("SAY hi"));
  has::ThingPtr junk = Make(NewCleanup(1min, 0s));
  has::ThingPtr ball = Make(NewReset(90s, 0s, true, false));
  has::ThingPtr box = Make(std::make_unique<ResetAttr>(1h, 0s, false, true, 30s));
  for (const auto& t : {mobile, junk}) Put(t, room);
  for (const auto& t : {ball, box}) Home(t, room);

  has::FindAction(mobile).Action();
  has::FindReset(ball).Reset();
  has::FindReset(ball).Suspend();
  has::FindReset(ball).Resume();

  struct Case {
    has::Attribute& attr;
    std::string name, value;
  } cases[] = {
      {has::FindCleanup(junk), "cleanup", "AFTER→1M JITTER→0S"},
      {has::FindReset(ball), "reset", "AFTER→1M30S DUE_IN→1M30S JITTER→0S SPAWN→TRUE WAIT→FALSE"},
      {has::FindReset(box), "reset", "AFTER→1H DUE_IN→30S JITTER→0S SPAWN→FALSE WAIT→TRUE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.attr.Marshal(), std::make_pair(c.name, c.value));
  }
  // The jitter may add up to 4 seconds: the time left is what was drawn.
  auto [name, value] = has::FindAction(mobile).Marshal();
  EXPECT_EQ(name, "action");
  EXPECT_THAT(value, ::testing::MatchesRegex("AFTER→1M30S DUE_IN→1M3[0-4]S JITTER→5S"));
}

// A copy is idle and takes what is left of the pending event as its own time to run;
// resumed, it runs that time.
TEST_F(TimedEventTest, CopyTakesTheTimeLeft) {
  has::ThingPtr room = Room();
  has::ThingPtr mobile = Make(NewAction(90s, 0s), std::make_unique<FakeOnAction>("SAY hi"));
  Put(mobile, room);
  has::FindAction(mobile).Action();
  has::ThingPtr twin = mobile->Copy();
  Put(twin, room);

  const Timed& original = TimerOf(has::FindAction(mobile));
  const Timed& copied = TimerOf(has::FindAction(twin));
  EXPECT_TRUE(original.Pending());
  EXPECT_FALSE(copied.Pending()) << "pending timers are never copied";
  EXPECT_EQ(copied.DueIn(), 90s);
  EXPECT_EQ(copied.After(), 90s);

  // An idle timer's kept time is copied as it is.
  has::FindAction(mobile).Suspend();
  has::FindAction(twin).Resume();
  EXPECT_TRUE(copied.Pending());
  EXPECT_EQ(TimerOf(*has::FindAction(mobile).Copy()->As<has::Action>()).DueIn(), 90s);
}

// Free cancels the pending event of every kind.
TEST_F(TimedEventTest, FreeCancels) {
  has::ThingPtr room = Room();
  has::ThingPtr mobile =
      Make(NewAction(1min, 0s), NewCleanup(1min, 0s), NewReset(1min, 0s, false, false),
           std::make_unique<FakeOnAction>("SAY hi"));
  Home(mobile, room);
  has::FindAction(mobile).Action();
  has::FindCleanup(mobile).Cleanup();
  has::FindReset(mobile).Reset();
  EXPECT_EQ(event::PendingCount(), 3u);
  has::Inventory& inv = has::FindInventory(room);
  inv.Disable(mobile);
  inv.Remove(mobile);
  mobile->Free();
  test_support::WaitNoEventPending(5s);
  EXPECT_EQ(event::PendingCount(), 0u);
}

// Every key is read, with either spelling of DUE_IN and in any case; unknown keys
// (SPAWN and WAIT among them for Action and Cleanup) are logged and ignored.
TEST_F(TimedEventTest, DecodeReadsEveryKey) {
  struct Case {
    has::AttributePtr (*decode)(std::string_view);
    std::string data, marshal, logged;
  } cases[] = {
      {&ActionAttr::Decode, "after→1m JITTER→10s DUE-IN→30s", "AFTER→1M DUE_IN→30S JITTER→10S", ""},
      {&ActionAttr::Decode, "AFTER:5s DUE_IN:2s SPAWN:TRUE", "AFTER→5S DUE_IN→2S JITTER→0S",
       "Action.unmarshal unknown attribute: \"SPAWN\": \"TRUE\""},
      {&CleanupAttr::Decode, "AFTER→2m WAIT→true", "AFTER→2M JITTER→0S",
       "Cleanup.unmarshal unknown attribute: \"WAIT\": \"TRUE\""},
      {&CleanupAttr::Decode, "", "AFTER→0S JITTER→0S", ""},
      {&ResetAttr::Decode, "SPAWN→1 WAIT→t DUE_IN→90s after→1h",
       "AFTER→1H DUE_IN→1M30S JITTER→0S SPAWN→TRUE WAIT→TRUE", ""},
      {&ResetAttr::Decode, "AFTER→10s colour→red", "AFTER→10S JITTER→0S SPAWN→FALSE WAIT→FALSE",
       "Reset.unmarshal unknown attribute: \"COLOUR\": \"RED\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    size_t before = Lines().size();
    has::AttributePtr a = c.decode(c.data);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Marshal().second, c.marshal);
    std::vector<std::string> lines = Lines();
    lines.erase(lines.begin(), lines.begin() + before);
    if (c.logged.empty()) {
      EXPECT_THAT(lines, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(lines, ElementsAre(c.logged));
    }
  }
}

// The record fields build the kinds, and a saved thing reads back the same.
TEST_F(TimedEventTest, RecordFields) {
  Init();
  has::ThingPtr t = Make();
  t->Unmarshal(-1, {{"ACTION", "AFTER→1m"},
                    {"CLEANUP", "AFTER→5m JITTER→1m"},
                    {"RESET", "AFTER→1h SPAWN→TRUE DUE_IN→10m"}});
  EXPECT_TRUE(has::FindAction(t).Found());
  EXPECT_TRUE(has::FindCleanup(t).Found());
  EXPECT_TRUE(has::FindReset(t).Spawnable());
  recordjar::Record saved = t->Marshal();
  EXPECT_EQ(saved["action"], "AFTER→1M JITTER→0S");
  EXPECT_EQ(saved["cleanup"], "AFTER→5M JITTER→1M");
  EXPECT_EQ(saved["reset"], "AFTER→1H DUE_IN→10M JITTER→0S SPAWN→TRUE WAIT→FALSE");
}

// The dump shows the settings and, in a branch, the handle with the time left of a
// pending event ("at") or the time kept ("in").
TEST_F(TimedEventTest, Dump) {
  has::ThingPtr room = Room();
  has::ThingPtr ball = Make(NewReset(90s, 10s, true, false));
  has::ThingPtr junk = Make(std::make_unique<CleanupAttr>(2min, 0s, 30s));
  has::ThingPtr cat = Make(NewAction(1500ms, 0s));
  Home(ball, room);
  has::FindReset(ball).Reset();
  has::FindReset(ball).Suspend();
  has::FindReset(ball).Resume();
  has::FindReset(ball).Spawned();

  const std::string ball_dump = DumpOf(has::FindReset(ball));
  EXPECT_THAT(ball_dump, ::testing::MatchesRegex(
                             "`- 0x[0-9a-f]+ \\*attr\\.Reset - after: 1m30s, jitter: 10s, spawn: "
                             "true, spawned: true, wait: false\n"
                             "   `- 0x[0-9a-f]+ event\\.Cancel - due: 1m(3[0-9])s, source: at\n"));
  EXPECT_THAT(DumpOf(has::FindCleanup(junk)),
              ::testing::MatchesRegex("`- 0x[0-9a-f]+ \\*attr\\.Cleanup - after: 2m0s, jitter: 0s\n"
                                      "   `- 0x0 event\\.Cancel - due: 30s, source: in\n"));
  EXPECT_THAT(
      DumpOf(has::FindAction(cat)),
      ::testing::MatchesRegex("`- 0x[0-9a-f]+ \\*attr\\.Action - after: 1\\.5s, jitter: 0s\n"
                              "   `- 0x0 event\\.Cancel - due: 0s, source: in\n"));
}

}  // namespace
}  // namespace veskar::attr
