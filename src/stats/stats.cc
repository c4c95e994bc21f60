#include "stats/stats.h"

#include <chrono>
#include <memory>

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "runtime/asio.h"

#include "config/config.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "runtime/tasks.h"
#include "stats/memory.h"
#include "stats/players.h"
#include "text/text.h"
#include "web/history.h"

namespace veskar::stats {

std::pair<int64_t, const char*> ScaleBytes(int64_t bytes) {
  static constexpr const char* kUnits[] = {"b", "kb", "Mb", "Gb", "Tb", "Pb", "Eb"};
  uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  size_t unit = 0;
  while (magnitude > 1023 && unit + 1 < std::size(kUnits)) {
    magnitude >>= 10;
    ++unit;
  }
  int64_t value = static_cast<int64_t>(magnitude);
  return {bytes < 0 ? -value : value, kUnits[unit]};
}

std::string Sampler::Collect(const Sample& cur) {
  auto [u, u_unit] = ScaleBytes(static_cast<int64_t>(cur.inuse));
  auto [du, du_unit] = ScaleBytes(static_cast<int64_t>(cur.inuse - prev_.inuse));
  int64_t da = static_cast<int64_t>(cur.allocs - prev_.allocs);
  int64_t dobj = static_cast<int64_t>(cur.objects - prev_.objects);
  int64_t dthings = static_cast<int64_t>(cur.things - prev_.things);
  int64_t dtasks = cur.tasks - prev_.tasks;
  max_players_ = std::max(max_players_, cur.players);
  std::string line = fmt::format(
      "U[{:4d}{:<2} {:+5d}{:<2}] A[{:+9d}] O[{:14d} {:+9d}] T[{:14d} {:+9d}] G[{:6d} {:+6d}] P "
      "{}/{}",
      u, u_unit, du, du_unit, da, cur.objects, dobj, cur.things, dthings, cur.tasks, dtasks,
      cur.players, max_players_);
  prev_ = cur;
  return line;
}

Sample Measure() {
  if (config::Stats.GC) ReleaseMemory();
  Memory m = ReadMemory();
  Sample s;
  s.inuse = m.inuse;
  s.objects = m.objects;
  s.allocs = m.allocs;
  s.tasks = runtime::Tasks();
  s.players = static_cast<int64_t>(Len());
  s.things = ThingsInExistence();
  return s;
}

namespace {

// Logs the statistics line of a sample taken now and adds the sample to the status
// page's history.
void Record(Sampler& sampler) {
  const Sample s = Measure();
  VLOG("{}", sampler.Collect(s));
  web::RecordSample(s.players, s.inuse, s.allocs, s.tasks);
}

// The sampling task: one timer that re-arms itself for the life of the process.
struct Ticker {
  asio::steady_timer timer{runtime::NextLoop().Context()};
  Sampler sampler;
  runtime::TaskGuard task;
};

void Tick(std::shared_ptr<Ticker> t) {
  t->timer.expires_after(config::Stats.Rate);
  t->timer.async_wait([t](const boost::system::error_code& ec) {
    if (ec) return;
    Record(t->sampler);
    Tick(t);
  });
}

}  // namespace

void Start() {
  if (config::Stats.Rate.count() == 0) {
    VLOG("Stats collection disabled");
    return;
  }
  auto t = std::make_shared<Ticker>();
  Record(t->sampler);
  if (config::Stats.Rate.count() > 0) {
    // The timer is armed on its own loop, as every timer is.
    asio::post(t->timer.get_executor(), [t] { Tick(t); });
  } else {
    // A negative rate gives a sampler that never samples again; it still counts as a
    // task for the life of the process.
    static runtime::TaskGuard idle;
  }
  VLOG("Stats collection started, frequency: {}", text::DurationString(config::Stats.Rate));
}

}  // namespace veskar::stats
