#include "comms/quota.h"

#include <chrono>

#include "log/log.h"

namespace veskar::comms {

int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Quota::Quota(TimeSource now, const config::QuotaSettings& settings)
    : now_(std::move(now)),
      window_(settings.Window.count()),
      timeout_(settings.Timeout.count()),
      stats_(settings.Stats.count()) {
  const int64_t t = now_();
  sweep_due_ = t + window_;
  stats_due_ = t + stats_;
}

bool Quota::Exceeded(const std::string& ip) {
  if (window_ == 0) return false;
  const int64_t now = now_();
  Ring& ring = cache_[ip];
  while (!ring.Empty() && ring.Last() < now) ring.Popd();

  bool over;
  if (ring.Full()) {
    over = true;
    if (timeout_ != 0) {
      // First equal to Last means a ban is already running: later attempts do not
      // extend it.
      if (ring.First() != ring.Last()) {
        ring.FirstReplace(now + timeout_);
        ring.LastReplace(now + timeout_);
      }
    } else {
      // Every refused attempt pushes the end of the ban a whole window out.
      ring.FirstReplace(now + window_);
      ring.LastReplace(now + window_);
    }
  } else {
    over = false;
    ring.Unshift(now + window_);
  }

  if (!over && sweep_due_ < now) CacheSweep();
  return over;
}

void Quota::CacheSweep() {
  const size_t entries = cache_.size();
  const int64_t now = now_();
  size_t evicted = 0;
  size_t over = 0;
  for (auto it = cache_.begin(); it != cache_.end();) {
    const Ring& ring = it->second;
    if (ring.First() < now) {  // every entry expired; an empty ring counts as 0
      it = cache_.erase(it);
      ++evicted;
      continue;
    }
    if (ring.Full() && ring.First() == ring.Last()) ++over;
    ++it;
  }
  if (stats_ != 0 && stats_due_ < now) {
    VLOG("quota: {} entries [{} evicted, {} over quota, {} recent]", entries, evicted, over,
         entries - evicted - over);
    stats_due_ = now + stats_;
  }
  sweep_due_ = now + 2 * window_;
}

}  // namespace veskar::comms
