// Server statistics: a sampler that logs one compact line of resource use every
// Stats.Rate.
//
// Thread safety: Start is called once by the start-up thread; the sampler's state
// belongs to its own timer handler.
#pragma once

#include <cstdint>
#include <string>

namespace veskar::stats {

// One sample of the server's resource use.
struct Sample {
  uint64_t inuse = 0;    // bytes of memory in use
  uint64_t objects = 0;  // live allocated objects
  uint64_t allocs = 0;   // cumulative allocations
  int64_t tasks = 0;     // concurrent tasks
  int64_t players = 0;   // playing players
  uint64_t things = 0;   // things in existence
};

// Takes samples and formats the changes since the previous one.
class Sampler {
 public:
  // Formats the line for cur against the previous sample and makes cur the previous
  // one. The first call compares against zeros.
  std::string Collect(const Sample& cur);

 private:
  Sample prev_;
  int64_t max_players_ = 0;  // the largest player count seen at any sample
};

// Reads the current figures (memory, tasks, players, things).
Sample Measure();

// Starts the sampler on the shared io_context: logs the first sample at once and then
// one every Stats.Rate; "Stats collection disabled" when the rate is 0.
void Start();

// Shows a byte count the way the statistics line does: the value shifted right by 10
// bits while above 1023, with the matching unit ("b", "kb", "Mb", ...). The sign of a
// negative value is kept.
std::pair<int64_t, const char*> ScaleBytes(int64_t bytes);

}  // namespace veskar::stats
