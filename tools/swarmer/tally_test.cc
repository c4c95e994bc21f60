#include "tally.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veskar::swarmer {
namespace {

using std::chrono::milliseconds;

// The percentiles are nearest-rank values of what was measured, whatever the order the
// logins ended in; with no login there is nothing to rank.
TEST(TallyTest, RoundTripPercentiles) {
  struct Case {
    std::vector<int> ms;
    std::string line;
  };
  std::vector<int> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  const Case cases[] = {
      {{}, "Login round trip: none"},
      {{7}, "Login round trip: p50 7.000ms, p90 7.000ms, p99 7.000ms, max 7.000ms"},
      {{3, 1, 2}, "Login round trip: p50 2.000ms, p90 3.000ms, p99 3.000ms, max 3.000ms"},
      {hundred, "Login round trip: p50 50.000ms, p90 90.000ms, p99 99.000ms, max 100.000ms"},
  };
  for (const Case& c : cases) {
    Tally t;
    for (int ms : c.ms) t.login_round_trips.push_back(milliseconds(ms));
    EXPECT_EQ(t.Summary().back(), c.line) << c.ms.size() << " values";
  }
}

TEST(TallyTest, CountLines) {
  Tally t;
  t.bots = 4;
  t.logins = 5;
  t.failed_logins = 2;
  t.commands = 120;
  t.send_errors = 1;
  t.reconnections = 3;
  EXPECT_EQ(t.Summary(),
            (std::vector<std::string>{"Summary: 4 bots", "Logins: 5 succeeded, 2 failed",
                                      "Commands: 120 sent, 1 send errors", "Reconnections: 3",
                                      "Login round trip: none"}));
}

}  // namespace
}  // namespace veskar::swarmer
