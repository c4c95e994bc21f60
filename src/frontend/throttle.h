// Login throttling: counts failed passwords per account and per address, and once
// either count has reached the limit within its window, makes every further try of
// that account or from that address wait for its answer, longer each time.
//
// A window starts at the first failure of its account or address and ends a window's
// length later (or, when later, once the last held answer has gone). From the try
// after the limit on, each try is answered after 1s, 2s, 4s, ... (at most 30s and at
// most the window); a try that comes while an earlier answer is still held is refused
// without its password being checked, so sending tries faster gains nothing. A
// correct login clears its account's count; the address keeps its own.
//
// The delay is never slept: the caller holds the answer and lets a timer release it.
//
// Thread safety: every member may be called from any thread; one mutex guards the
// tables, held only for a few map operations.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veskar::frontend {

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // limit failures within window (either 0 or less: never throttle); now is the clock.
  Throttle(int64_t limit, std::chrono::nanoseconds window, Now now = Clock::now);

  // What to do with a try of account key from host, before its password is looked at.
  struct Decision {
    bool check = true;                  // check the password (false: refuse it unchecked)
    std::chrono::nanoseconds delay{0};  // hold the answer this long
    bool log = false;                   // the first throttled try of its window: log it
  };
  Decision Before(std::string_view key, std::string_view host);
  // Counts a wrong password for key and for host.
  void Failed(std::string_view key, std::string_view host);
  // A correct password for key: its count starts again.
  void Succeeded(std::string_view key);

  // The delay of the n-th throttled try of a window (n from 0): 1s doubled n times,
  // at most 30s and at most the window.
  std::chrono::nanoseconds Delay(int64_t n) const;

  // Whether both the limit and the window are above 0.
  bool Enabled() const noexcept { return limit_ > 0 && window_.count() > 0; }

 private:
  struct Entry {
    int64_t count = 0;               // failures in this window
    int64_t tries = 0;               // throttled tries in this window
    Clock::time_point start{};       // the window's first failure
    Clock::time_point busy_until{};  // when the last held answer goes
    bool logged = false;             // this window's throttling was logged
  };
  using Table = std::unordered_map<std::string, Entry>;

  // The entry of name in table, cleared when its window is over.
  Entry& Current(Table& table, std::string_view name, Clock::time_point now);
  // Drops every entry whose window is over, when the tables have grown.
  void Sweep(Clock::time_point now);
  bool Over(const Entry& e, Clock::time_point now) const;

  const int64_t limit_;
  const std::chrono::nanoseconds window_;
  const Now now_;
  std::mutex mu_;
  Table accounts_;   // Guarded by mu_.
  Table addresses_;  // Guarded by mu_.
};

// The throttle of logins, made from Login.FailureLimit and Login.FailureWindow on
// first use.
Throttle& LoginThrottle();
// Makes it again from the settings as they are now (for tests).
void ResetLoginThrottleForTesting(Throttle::Now now = Throttle::Clock::now);

// Runs done on the calling thread's loop (the next loop off the loops) once delay has
// passed, by a timer: nothing sleeps.
void After(std::chrono::nanoseconds delay, std::function<void()> done);
// Makes After call after instead (null: the timers again). For tests.
void SetAfterForTesting(std::function<void(std::chrono::nanoseconds, std::function<void()>)> after);

// The host part of an address written ip:port or [ip]:port.
std::string HostOf(std::string_view address);

}  // namespace veskar::frontend
