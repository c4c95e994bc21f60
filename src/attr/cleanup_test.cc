// Tests of Cleanup: who it goes to, and how a container's clean-up covers what it
// holds.
#include "attr/cleanup.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "attr/timed_test.h"

namespace veskar::attr {
namespace {

using namespace std::chrono_literals;

class CleanupTest : public testing::TimedTest {};

const Timed& TimerOf(const has::ThingPtr& t) {
  return dynamic_cast<CleanupAttr&>(has::FindCleanup(t)).Timer();
}

// A thing inside a container that is due to be cleaned up goes with it and needs
// no event of its own; starting the container's clean-up aborts the ones inside,
// however deep.
TEST_F(CleanupTest, ContainerCoversItsContents) {
  has::ThingPtr room = Room();
  has::ThingPtr box = Make(NewCleanup(1min, 0s), NewInventory());
  has::ThingPtr bag = Make(NewCleanup(1min, 0s), NewInventory());
  has::ThingPtr coin = Make(NewCleanup(1min, 0s));
  Put(box, room);
  Put(bag, box);
  Put(coin, bag);

  has::FindCleanup(coin).Cleanup();
  EXPECT_TRUE(TimerOf(coin).Pending());
  EXPECT_FALSE(has::FindCleanup(bag).Active());

  has::FindCleanup(box).Cleanup();
  EXPECT_TRUE(TimerOf(box).Pending());
  EXPECT_FALSE(TimerOf(coin).Pending()) << "aborted by the box";
  EXPECT_TRUE(has::FindCleanup(coin).Active()) << "active through the box";

  has::FindCleanup(coin).Cleanup();
  EXPECT_FALSE(TimerOf(coin).Pending()) << "queued although the box takes it";

  // Once the box is no longer due, the coin is idle again.
  has::FindCleanup(box).Abort();
  EXPECT_FALSE(has::FindCleanup(coin).Active());
}

// A container whose clean-up has fired and is still there (its junking was refused)
// is no longer due: what is put into it gets a clean-up of its own, or it would lie
// there for good.
TEST_F(CleanupTest, FiredContainerNoLongerCoversItsContents) {
  event::SetSecondForTesting(10ms);
  has::ThingPtr room = Room();
  has::ThingPtr box = Make(NewCleanup(1s, 0s), NewInventory());
  has::ThingPtr coin = Make(NewCleanup(1min, 0s));
  Put(box, room);
  has::FindCleanup(box).Cleanup();
  ASSERT_EQ(WaitDelivered(1).size(), 1u);  // delivered, and the box stays
  EXPECT_FALSE(has::FindCleanup(box).Active());
  Put(coin, box);
  has::FindCleanup(coin).Cleanup();
  EXPECT_TRUE(TimerOf(coin).Pending());
}

// A thing in no inventory has nobody to clean it up; a clean-up with no time kept
// does not resume.
TEST_F(CleanupTest, NothingToQueue) {
  has::ThingPtr loose = Make(NewCleanup(1min, 0s));
  has::FindCleanup(loose).Cleanup();
  EXPECT_FALSE(has::FindCleanup(loose).Active());

  has::ThingPtr room = Room();
  has::ThingPtr coin = Make(NewCleanup(1min, 0s));
  Put(coin, room);
  has::FindCleanup(coin).Resume();
  EXPECT_FALSE(has::FindCleanup(coin).Active());
  EXPECT_FALSE(has::FindCleanup(room).Active()) << "absent";
}

}  // namespace
}  // namespace veskar::attr
