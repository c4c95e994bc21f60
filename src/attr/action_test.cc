// Tests of Action: only a thing with something to do acts.
#include "attr/action.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "attr/timed_test.h"

namespace veskar::attr {
namespace {

using namespace std::chrono_literals;
using testing::FakeOnAction;

class ActionTest : public testing::TimedTest {};

const Timed& TimerOf(const has::ThingPtr& t) {
  return dynamic_cast<ActionAttr&>(has::FindAction(t)).Timer();
}

// A thing without an OnAction gets no event, from a start or a resume; a restart
// replaces the pending event.
TEST_F(ActionTest, OnlyAThingWithActionsActs) {
  has::ThingPtr statue = Make(std::make_unique<ActionAttr>(1min, 0s, 30s));
  has::FindAction(statue).Action();
  has::FindAction(statue).Resume();
  EXPECT_FALSE(TimerOf(statue).Pending());

  has::ThingPtr cat = Make(NewAction(1min, 0s), std::make_unique<FakeOnAction>("PURR"));
  has::FindAction(cat).Action();
  EXPECT_TRUE(TimerOf(cat).Pending());
  has::FindAction(cat).Action();
  has::FindAction(cat).Abort();
  EXPECT_FALSE(TimerOf(cat).Pending());
  // Had the restart left the first event queued, the fixture would find it pending.
}

}  // namespace
}  // namespace veskar::attr
