#include "frontend/throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskar::frontend {
namespace {

using namespace std::chrono_literals;

// One step of a throttle's life at a time (seconds from the start): a try of an
// account from an address, and what happened to its password.
struct Step {
  double at;
  std::string key, host;
  enum What { kWrong, kRight } what;
  // What Before must say.
  bool check;
  std::chrono::nanoseconds delay;
  bool log;
};

// Runs steps on a throttle of limit failures in window, reporting the first step
// whose decision differs.
void RunSteps(int64_t limit, std::chrono::nanoseconds window, const std::vector<Step>& steps) {
  Throttle::Clock::time_point t0{}, now{};
  Throttle t(limit, window, [&] { return now; });
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    now = t0 + std::chrono::duration_cast<Throttle::Clock::duration>(
                   std::chrono::duration<double>(s.at));
    Throttle::Decision d = t.Before(s.key, s.host);
    EXPECT_EQ(d.check, s.check) << "step " << i;
    EXPECT_EQ(d.delay, s.delay) << "step " << i;
    EXPECT_EQ(d.log, s.log) << "step " << i;
    if (!d.check) continue;  // refused unchecked: it is not a failure of the password
    if (s.what == Step::kWrong) {
      t.Failed(s.key, s.host);
    } else {
      t.Succeeded(s.key);
    }
  }
}

constexpr auto W = Step::kWrong, R = Step::kRight;

// Three failures are answered at once; from the fourth try on the answers wait 1s,
// 2s, 4s, ...; a try while an answer is held is refused unchecked (and still grows
// the delay); the throttling is logged once per window; after the window (and the
// last held answer) it starts again.
TEST(ThrottleTest, AccountCountsDelaysAndWindows) {
  RunSteps(3, 60s,
           {
               {0, "a", "h1", W, true, 0s, false},
               {1, "a", "h2", W, true, 0s, false},
               {2, "a", "h3", W, true, 0s, false},
               {3, "a", "h4", W, true, 1s, true},      // limit reached: held 1s, logged
               {3.5, "a", "h5", W, false, 2s, false},  // an answer is still held
               {10, "a", "h6", W, true, 4s, false},
               {14, "a", "h7", W, true, 8s, false},
               {22, "a", "h8", W, true, 16s, false},
               {38, "a", "h9", W, true, 30s, false},  // at most 30s
               {50, "a", "h9", W, false, 30s, false},
               // The window began at 0 but an answer is held until 80.
               {70, "a", "h10", W, false, 30s, false},
               {110, "a", "h11", W, true, 0s, false},  // a new window
               {111, "a", "h12", W, true, 0s, false},
               {112, "a", "h13", W, true, 0s, false},
               {113, "a", "h14", W, true, 1s, true},  // logged again: a new window
           });
}

// One address failing on many accounts is throttled like one account; a correct
// login clears its account's count but not the address's.
TEST(ThrottleTest, AddressCountsAcrossAccountsAndResets) {
  RunSteps(2, 60s,
           {
               {0, "a", "h", W, true, 0s, false},
               {1, "b", "h", W, true, 0s, false},
               {2, "c", "h", R, true, 1s, true},  // the address is over: held
               {3, "c", "other", W, true, 0s, false},
               {4, "a", "other", R, true, 0s, false},  // right: a's count is gone
               {5, "a", "else", W, true, 0s, false},
               {6, "d", "h", W, true, 2s, false},  // the address still counts
               {9, "x", "y", W, true, 0s, false},
               {10, "x", "y", W, true, 0s, false},
               {11, "x", "y", R, true, 1s, true},  // held, and then cleared
               {12, "x", "z", W, true, 0s, false},
           });
}

// Off by default: no limit, or no window, never throttles.
TEST(ThrottleTest, OffWithoutLimitOrWindow) {
  std::vector<Step> many;
  for (int i = 0; i < 20; ++i) many.push_back({double(i) / 10, "a", "h", W, true, 0s, false});
  RunSteps(0, 60s, many);
  RunSteps(3, 0s, many);
  RunSteps(-1, 60s, many);
}

// A window shorter than the delay bounds the delay.
TEST(ThrottleTest, DelayNeverLongerThanTheWindow) {
  Throttle t(1, 5s);
  EXPECT_EQ(t.Delay(0), 1s);
  EXPECT_EQ(t.Delay(2), 4s);
  EXPECT_EQ(t.Delay(3), 5s);
  EXPECT_EQ(t.Delay(100), 5s);
}

TEST(HostOfTest, DropsThePort) {
  EXPECT_EQ(HostOf("127.0.0.1:4001"), "127.0.0.1");
  EXPECT_EQ(HostOf("[::1]:4001"), "::1");
  EXPECT_EQ(HostOf("::1"), "::1");
  EXPECT_EQ(HostOf("host"), "host");
  EXPECT_EQ(HostOf(""), "");
}

}  // namespace
}  // namespace veskar::frontend
