#include "stats/stats.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "attr/thing.h"
#include "config/config.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "stats/players.h"

namespace veskar::stats {
namespace {

// Collects log lines for the duration of a test. The sampler may log from a pool
// thread, so lines are read through Lines().
class LogCapture {
 public:
  LogCapture() {
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { log::SetSink(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;  // guarded by mu_
};

// Whether line holds text.
bool Has(const std::string& line, std::string_view text) {
  return line.find(text) != std::string::npos;
}

// A rate of 0 switches the sampler off: one line says so and no sample is taken.
TEST(StatsStartTest, RateZeroDisablesSampling) {
  config::ResetDefaults();
  config::Stats.Rate = std::chrono::seconds(0);
  LogCapture capture;
  Start();
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Has(lines[0], "Stats collection disabled")) << lines[0];
  config::ResetDefaults();
}

// The first sample is logged at once, before the line that says sampling started;
// further samples follow every period.
TEST(StatsStartTest, FirstSampleAtOnceThenEveryPeriod) {
  config::ResetDefaults();
  config::Stats.Rate = std::chrono::milliseconds(20);
  LogCapture capture;
  Start();
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(Has(lines[0], "U[")) << lines[0];
  EXPECT_TRUE(Has(lines[1], "Stats collection started, frequency: 20ms")) << lines[1];

  runtime::StartPool(1);
  for (int i = 0; i < 1000 && capture.Lines().size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  runtime::StopPool();  // the ticker stays parked in the stopped context
  lines = capture.Lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(Has(lines[2], "U[")) << lines[2];
  EXPECT_TRUE(Has(lines[3], "U[")) << lines[3];
  config::ResetDefaults();
}

// The first line compares against zeros, so every change equals its value; later
// lines show the differences, memory scaled by 1024 with its sign kept.
TEST(SamplerTest, LineShowsValuesAndChanges) {
  Sampler s;
  Sample first{
      .inuse = 1536, .objects = 12345, .allocs = 500, .tasks = 7, .players = 2, .things = 40};
  EXPECT_EQ(s.Collect(first),
            "U[   1kb    +1kb] A[     +500] O[         12345    +12345] "
            "T[            40       +40] G[     7     +7] P 2/2");
  Sample second{.inuse = 1536 + (5u << 20),
                .objects = 12000,
                .allocs = 900,
                .tasks = 5,
                .players = 0,
                .things = 38};
  Sample third = second;
  third.inuse = 1536 + (2u << 20);
  s.Collect(second);
  // A drop of 3 MiB prints as -3Mb; the player maximum never decreases.
  EXPECT_EQ(s.Collect(third),
            "U[   2Mb    -3Mb] A[       +0] O[         12000        +0] "
            "T[            38        +0] G[     5     +0] P 0/2");
}

TEST(SamplerTest, ScaleBytes) {
  struct Case {
    int64_t bytes;
    int64_t value;
    std::string unit;
  } cases[] = {{0, 0, "b"},          {1023, 1023, "b"},    {1024, 1, "kb"},
               {1536, 1, "kb"},      {-3 << 20, -3, "Mb"}, {int64_t{5} << 40, 5, "Tb"},
               {INT64_MIN, -8, "Eb"}};
  for (const Case& c : cases) {
    auto [v, unit] = ScaleBytes(c.bytes);
    EXPECT_EQ(v, c.value) << c.bytes;
    EXPECT_EQ(unit, c.unit) << c.bytes;
  }
}

// Removing the last player, or anyone from an empty list, reclaims the list's room.
TEST(PlayersTest, ListAddRemoveAndReclaim) {
  LogCapture capture;
  has::ThingPtr a = attr::NewThing();
  has::ThingPtr b = attr::NewThing();
  Add(a);
  Add(b);
  EXPECT_TRUE(Find(a));
  EXPECT_EQ(Len(), 2u);
  EXPECT_EQ(List(a), std::vector<std::string>{"Someone"});
  Remove(a);
  EXPECT_FALSE(Find(a));
  EXPECT_TRUE(capture.Lines().empty());
  Remove(b);
  Remove(b);
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_NE(capture.Lines()[0].find("Last one out reclaims the player list: 10 slots reclaimed"),
            std::string::npos);
  EXPECT_TRUE(List(nullptr).empty());
  a->Free();
  b->Free();
}

// The list lock is the innermost: the reclaim is logged once it is released, so a
// log sink that reads the list (as any code that logs while holding the log's lock
// may) does not wait on a lock its own thread holds.
TEST(PlayersTest, ReclaimIsLoggedOutsideTheListLock) {
  std::vector<size_t> seen;
  log::SetSink([&seen](std::string_view) { seen.push_back(Len()); });
  has::ThingPtr a = attr::NewThing();
  Add(a);
  Remove(a);
  log::SetSink(nullptr);
  EXPECT_EQ(seen, std::vector<size_t>{0});
  a->Free();
}

}  // namespace
}  // namespace veskar::stats
