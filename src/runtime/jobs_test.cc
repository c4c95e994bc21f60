#include "runtime/jobs.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace veskar::runtime {
namespace {

// Jobs run one at a time, in the order submitted, on one thread that is not the
// submitter's; submitting never waits for a job, not even one that is stuck.
TEST(JobsTest, InOrderOnTheirOwnThread) {
  EXPECT_FALSE(InJobThread());
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  SubmitJob([open] { open.wait(); });
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 50; ++i) {
    SubmitJob([&, i] {
      std::lock_guard lock(mu);
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      EXPECT_TRUE(InJobThread());
    });
  }
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(order.empty());  // all behind the stuck one
  }
  gate.set_value();
  WaitJobsForTesting();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads[i], threads[0]);
  }
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace veskar::runtime
