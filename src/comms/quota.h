// Quota: refuses network addresses that connect too often. Each address keeps a Ring
// of the expiry times of its last four connections; a fifth connection within one
// window is refused, and the address stays banned for a while (Quota.Timeout, or
// until a whole window passes without an attempt when no timeout is set).
//
// Thread safety: none; the listener keeps its quota under a mutex of its own, since
// every port it counts asks it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "comms/ring.h"
#include "config/config.h"

namespace veskar::comms {

// A clock: the current time in nanoseconds since the Unix epoch.
using TimeSource = std::function<int64_t()>;

// The real clock.
int64_t SystemNow();

class Quota {
 public:
  // Makes a quota with the given clock and settings (the Quota settings group in
  // service). The first sweep is due one window from now, the first statistics line
  // one statistics period from now.
  explicit Quota(TimeSource now, const config::QuotaSettings& settings = config::Quota);

  // Whether quotas are on (a window is set).
  bool Enabled() const noexcept { return window_ != 0; }

  // Records a connection attempt from ip. Returns true when the address is over its
  // quota and the connection must be refused. Sweeps the cache now and then, after an
  // admitted connection.
  bool Exceeded(const std::string& ip);

  // Forgets addresses whose history has expired and, when due, logs
  // "quota: N entries [E evicted, O over quota, R recent]".
  void CacheSweep();

  // The number of addresses remembered.
  size_t CacheSize() const noexcept { return cache_.size(); }

 private:
  TimeSource now_;
  std::unordered_map<std::string, Ring> cache_;  // per-address history
  int64_t window_;                               // 0 disables quotas
  int64_t timeout_;                              // ban length; 0: until a quiet window
  int64_t stats_;                                // 0 disables the statistics line
  int64_t sweep_due_;                            // when the next sweep may run
  int64_t stats_due_;                            // when the next statistics line may be logged
};

}  // namespace veskar::comms
