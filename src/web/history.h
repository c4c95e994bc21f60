// The status history: the statistics sampler's figures over the last hour, kept for
// the status page and /status.json.
//
// Thread safety: every member may be called from any thread; one mutex guards the
// samples.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace veskar::web {

// The figures of one statistics sample.
struct StatusPoint {
  int64_t unix_ms = 0;    // when it was taken, in milliseconds since the Unix epoch
  int64_t players = 0;    // playing players
  uint64_t inuse = 0;     // bytes of memory in use
  uint64_t allocs = 0;    // cumulative allocations since start-up
  int64_t tasks = 0;      // concurrent tasks
  uint64_t resident = 0;  // bytes of resident memory (the process's, from the kernel)
  int64_t fds = 0;        // open file descriptors
  uint64_t commands = 0;  // cumulative players' commands since start-up
  int64_t telnet = 0;     // open telnet connections
  int64_t web = 0;        // open web connections
};

class History {
 public:
  // How far back the history reaches.
  static constexpr std::chrono::milliseconds kSpan = std::chrono::hours(1);
  // The most samples kept, whatever the sampling rate: one a second for an hour.
  static constexpr size_t kMaxPoints = 3600;

  // Appends point and forgets the samples older than kSpan before it, and the
  // oldest beyond kMaxPoints. A point older than the newest kept is ignored, so the
  // history stays in time order.
  void Add(const StatusPoint& point);

  // The samples no older than kSpan before now_ms, oldest first.
  std::vector<StatusPoint> Recent(int64_t now_ms) const;

  // The samples of Recent as JSON, the document that README.md describes:
  // {"version":2,"now":MS,"span":MS,"uptime":S,"samples":[{"t":MS,"players":N,
  // "inuse":BYTES,"allocs":N,"tasks":N,"resident":BYTES,"fds":N,"commands":N,
  // "telnet":N,"web":N},...]}, where uptime is uptime_s rounded to whole seconds.
  std::string Json(int64_t now_ms, double uptime_s = 0) const;

  // The version of the document Json writes; raised when a field changes meaning
  // or goes away (new fields may appear without it).
  static constexpr int kJsonVersion = 2;

 private:
  mutable std::mutex mu_;
  std::deque<StatusPoint> points_;  // Guarded by mu_; in time order.
};

// The history the server's status page shows.
History& StatusHistory();

// Adds one sample, taken now, to StatusHistory(): the call the statistics sampler
// makes after each sample. The process figures and the running totals of
// web/counters.h are read here.
void RecordSample(int64_t players, uint64_t inuse, uint64_t allocs, int64_t tasks);

// The current time in milliseconds since the Unix epoch.
int64_t NowMs();

}  // namespace veskar::web
