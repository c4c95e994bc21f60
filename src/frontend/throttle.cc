/*
 * Decides from two tables of failure counts, guarded by one mutex, how long a login answer is held
 * and whether its password is checked. The caller asks Before first and, only when check is true,
 * reports Failed or Succeeded. Before advances tries and busy_until, Failed alone raises count,
 * and After later runs a callback that can release the held answer.
 */
#include "frontend/throttle.h"

#include <algorithm>
#include <memory>

#include <boost/asio/steady_timer.hpp>

#include "config/config.h"
#include "runtime/runtime.h"

namespace veskar::frontend {

using namespace std::chrono_literals;

namespace {

// Entries beyond this many are swept of finished windows.
constexpr size_t kSweepAbove = 4096;

std::unique_ptr<Throttle>& TheThrottle() {
  static auto* throttle = new std::unique_ptr<Throttle>();  // never destroyed
  return *throttle;
}

std::mutex& TheThrottleMu() {
  static auto* mu = new std::mutex();
  return *mu;
}

}  // namespace

Throttle::Throttle(int64_t limit, std::chrono::nanoseconds window, Now now)
    : limit_(limit), window_(window), now_(std::move(now)) {}

// The clamp keeps the shift defined for any n: 5 and 100 both give 32s, cut to 30s. With a 5s
// window, n = 3 gives 8s, cut to 5s.
std::chrono::nanoseconds Throttle::Delay(int64_t n) const {
  std::chrono::nanoseconds d = 1s * (int64_t{1} << std::clamp<int64_t>(n, 0, 5));
  d = std::min<std::chrono::nanoseconds>(d, 30s);
  if (window_ > 0s) d = std::min(d, window_);
  return d;
}

bool Throttle::Over(const Entry& e, Clock::time_point now) const {
  return now >= e.start + window_ && now >= e.busy_until;
}

Throttle::Entry& Throttle::Current(Table& table, std::string_view name, Clock::time_point now) {
  auto it = table.find(std::string(name));
  if (it == table.end()) return table[std::string(name)];
  if (Over(it->second, now)) it->second = Entry{};
  return it->second;
}

void Throttle::Sweep(Clock::time_point now) {
  for (Table* t : {&accounts_, &addresses_}) {
    if (t->size() <= kSweepAbove) continue;
    std::erase_if(*t, [&](const auto& kv) { return kv.second.count == 0 || Over(kv.second, now); });
  }
}

Throttle::Decision Throttle::Before(std::string_view key, std::string_view host) {
  Decision d;
  if (!Enabled()) return d;
  const Clock::time_point now = now_();
  std::lock_guard lock(mu_);
  auto find = [&](Table& t, std::string_view name) -> Entry* {
    auto it = t.find(std::string(name));
    if (it == t.end()) return nullptr;
    if (Over(it->second, now)) {
      t.erase(it);
      return nullptr;
    }
    return &it->second;
  };
  Entry* over[2] = {find(accounts_, key), find(addresses_, host)};
  int64_t n = -1;
  Clock::time_point busy{};
  for (Entry*& e : over) {
    // An entry below the limit leaves the array, so the second loop does not touch its tries or
    // its hold.
    if (e != nullptr && e->count < limit_) e = nullptr;
    if (e == nullptr) continue;
    n = std::max(n, e->tries);
    busy = std::max(busy, e->busy_until);
  }
  if (n < 0) return d;
  // Read before this try extends the hold. With limit 3, a fourth try at 3s is checked and held to
  // 4s; one at 3.5s is refused and held to 5.5s.
  d.check = now >= busy;
  d.delay = Delay(n);
  for (Entry* e : over) {
    if (e == nullptr) continue;
    ++e->tries;
    // The two entries may have different tries, so a later delay can be shorter: a 30s hold must
    // survive another account's 2s try from the same address.
    e->busy_until = std::max(e->busy_until, now + d.delay);
    if (!e->logged) d.log = true;
    e->logged = true;
  }
  return d;
}

void Throttle::Failed(std::string_view key, std::string_view host) {
  if (!Enabled()) return;
  const Clock::time_point now = now_();
  std::lock_guard lock(mu_);
  for (Entry* e : {&Current(accounts_, key, now), &Current(addresses_, host, now)}) {
    if (e->count == 0) e->start = now;
    ++e->count;
  }
  // Only after counting: a fresh entry still has count 0 and would be erased while e points to it.
  Sweep(now);
}

void Throttle::Succeeded(std::string_view key) {
  if (!Enabled()) return;
  std::lock_guard lock(mu_);
  accounts_.erase(std::string(key));
}

Throttle& LoginThrottle() {
  std::lock_guard lock(TheThrottleMu());
  std::unique_ptr<Throttle>& t = TheThrottle();
  if (!t) {
    t = std::make_unique<Throttle>(config::Login.FailureLimit, config::Login.FailureWindow);
  }
  return *t;
}

// Destroys the previous throttle, so no reference from LoginThrottle may be kept across this call.
void ResetLoginThrottleForTesting(Throttle::Now now) {
  std::lock_guard lock(TheThrottleMu());
  TheThrottle() = std::make_unique<Throttle>(config::Login.FailureLimit,
                                             config::Login.FailureWindow, std::move(now));
}

namespace {

std::function<void(std::chrono::nanoseconds, std::function<void()>)>& AfterHook() {
  static auto* hook = new std::function<void(std::chrono::nanoseconds, std::function<void()>)>();
  return *hook;
}

}  // namespace

void After(std::chrono::nanoseconds delay, std::function<void()> done) {
  if (const auto& hook = AfterHook()) {
    hook(delay, std::move(done));
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(runtime::HereOrNext().Context());
  timer->expires_after(delay);
  // The handler owns the timer, because destroying it would cancel the wait. The error is ignored,
  // so done also runs on cancellation.
  timer->async_wait([timer, done = std::move(done)](const std::error_code&) { done(); });
}

void SetAfterForTesting(
    std::function<void(std::chrono::nanoseconds, std::function<void()>)> after) {
  AfterHook() = std::move(after);
}

std::string HostOf(std::string_view address) {
  if (address.starts_with('[')) {
    size_t end = address.find(']');
    return std::string(address.substr(1, end == std::string_view::npos ? end : end - 1));
  }
  size_t colon = address.rfind(':');
  // The first and last colon coincide only when there is exactly one; "::1" has two and is
  // returned whole.
  if (colon != std::string_view::npos && address.find(':') == colon) {
    return std::string(address.substr(0, colon));
  }
  return std::string(address);  // no port, or a bare IPv6 address
}

}  // namespace veskar::frontend
