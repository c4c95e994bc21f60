#include "comms/quota.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comms/ring.h"
#include "log/log.h"

namespace veskar::comms {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kSecond = 1'000'000'000;

TEST(RingTest, FirstIsNewestLastIsOldest) {
  Ring r;
  EXPECT_TRUE(r.Empty());
  EXPECT_EQ(r.First(), 0);
  EXPECT_EQ(r.Last(), 0);
  r.LastReplace(9);  // no effect when empty
  EXPECT_TRUE(r.Empty());
  // Many more than 256 operations, so both counters wrap.
  for (int64_t v = 1; v <= 1000; ++v) {
    r.Unshift(v);
    if (r.Len() > 3) r.Popd();
    ASSERT_EQ(r.First(), v);
    ASSERT_EQ(r.Last(), v < 3 ? 1 : v - 2);
  }
  r.Unshift(1001);
  EXPECT_TRUE(r.Full());
  r.FirstReplace(7);
  r.LastReplace(8);
  EXPECT_EQ(r.First(), 7);
  EXPECT_EQ(r.Last(), 8);
  // A fifth element drops the oldest rather than corrupting the count.
  r.Unshift(1002);
  EXPECT_EQ(r.Len(), 4);
  EXPECT_EQ(r.Last(), 999);
}

// A quota on a clock the test moves by hand.
class QuotaTest : public testing::Test {
 protected:
  Quota Make(std::chrono::nanoseconds window, std::chrono::nanoseconds timeout = 0s,
             std::chrono::nanoseconds stats = 0s) {
    config::QuotaSettings s;
    s.Window = window;
    s.Timeout = timeout;
    s.Stats = stats;
    return Quota([this] { return now_; }, s);
  }
  // Connects n times from ip, a second apart; returns the answers as "ok" / "REFUSED".
  std::vector<bool> Attempts(Quota& q, const std::string& ip, int n) {
    std::vector<bool> refused;
    for (int i = 0; i < n; ++i) {
      refused.push_back(q.Exceeded(ip));
      now_ += kSecond;
    }
    return refused;
  }

  int64_t now_ = 1'700'000'000 * kSecond;
};

TEST_F(QuotaTest, DisabledNeverRefuses) {
  Quota q = Make(0s);
  EXPECT_FALSE(q.Enabled());
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(q.Exceeded("10.0.0.1"));
  EXPECT_EQ(q.CacheSize(), 0u);
}

TEST_F(QuotaTest, FifthInWindowRefusedUntilAQuietWindow) {
  Quota q = Make(60s);
  EXPECT_EQ(Attempts(q, "10.0.0.1", 6),
            (std::vector<bool>{false, false, false, false, true, true}));
  // Another address is not affected.
  EXPECT_FALSE(q.Exceeded("10.0.0.2"));
  // Each refused attempt pushes the ban out a whole window.
  now_ += 50 * kSecond;
  EXPECT_TRUE(q.Exceeded("10.0.0.1"));
  now_ += 59 * kSecond;
  EXPECT_TRUE(q.Exceeded("10.0.0.1"));
  now_ += 61 * kSecond;
  EXPECT_FALSE(q.Exceeded("10.0.0.1"));
}

TEST_F(QuotaTest, BanWithTimeoutIsNotExtended) {
  Quota q = Make(60s, 10min);
  EXPECT_EQ(Attempts(q, "10.0.0.1", 5), (std::vector<bool>{false, false, false, false, true}));
  const int64_t ban_start = now_ - kSecond;
  // Attempts during the ban keep it running but do not extend it.
  now_ = ban_start + 5 * 60 * kSecond;
  EXPECT_TRUE(q.Exceeded("10.0.0.1"));
  now_ = ban_start + 10 * 60 * kSecond - kSecond;
  EXPECT_TRUE(q.Exceeded("10.0.0.1"));
  now_ = ban_start + 10 * 60 * kSecond + kSecond;
  EXPECT_FALSE(q.Exceeded("10.0.0.1"));
}

TEST_F(QuotaTest, SweepEvictsExpiredAndLogsStatistics) {
  std::mutex mu;
  std::vector<std::string> lines;
  log::SetSink([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  Quota q = Make(60s, 0s, 1s);
  const int64_t start = now_;
  q.Exceeded("10.0.0.2");
  q.Exceeded("10.0.0.3");
  now_ = start + 50 * kSecond;
  Attempts(q, "10.0.0.1", 5);  // banned until a minute after the fifth
  now_ = start + 61 * kSecond;
  q.Exceeded("10.0.0.4");  // admitted; the first sweep is due and .2, .3 have expired
  log::SetSink(nullptr);
  EXPECT_EQ(q.CacheSize(), 2u);  // .1 is still banned, .4 is new
  std::lock_guard lock(mu);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("quota: 4 entries [2 evicted, 1 over quota, 1 recent]"),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace veskar::comms
