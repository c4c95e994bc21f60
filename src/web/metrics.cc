/*
 * Builds the Prometheus text of the server's figures when a scrape asks for it, so the gauges and
 * counters change only during a scrape. MetricsText gathers four sources: the process figures from
 * /proc, the loop lags, the live figures from a callback, and the running totals in counters. Only
 * the lag is measured between scrapes, by a timer on each loop that stores its latest delay in an
 * atomic. The registry, the probes and the callback sit in one object behind one mutex.
 * SetLiveSource and StartLoopLagProbes may run before or after the first scrape; until then the
 * live figures are defaults and no loop has a sample.
 */
#include "web/metrics.h"

#include <dirent.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "web/counters.h"

namespace veskar::web {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Taken when the program's statics are set up, before main runs.
const Clock::time_point start_steady = Clock::now();
// The wall clock gives only the start time to report; uptime is counted from start_steady, so
// setting the system clock does not make it jump.
const double start_unix =
    std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

// One loop's probe. Never destroyed: its timer's handler holds it, and the list of
// probes keeps it for the scrapes.
struct Probe {
  explicit Probe(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
  // Written by the probe's loop and read by scrapes on other threads, hence atomic. It stays 0
  // until the first timer has fired.
  std::atomic<int64_t> lag_ns{0};
};

// Must run on the probe's own loop, since the timer is not locked. The handler arms it again after
// each measurement, so one wait is pending at a time, and an error ends the chain with the last
// lag left standing.
void Arm(Probe* probe) {
  probe->timer.expires_after(kProbeInterval);
  probe->timer.async_wait([probe](const boost::system::error_code& ec) {
    if (ec) return;
    // In the handler expiry() is still the time the timer was due. Due at 10.000 s and run at
    // 10.012 s, it stores 12000000 ns, which LoopLags returns as 0.012. While a loop is blocked
    // the previous value remains.
    const auto late = Clock::now() - probe->timer.expiry();
    probe->lag_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(late).count(),
                        std::memory_order_relaxed);
    Arm(probe);
  });
}

// The registry and its metrics, built on the first scrape; guarded by the scrape
// mutex, as are the probes and the live source.
struct Exposition {
  std::mutex mu;
  std::function<LiveFigures()> live;               // Guarded by mu.
  std::vector<Probe*> probes;                      // Guarded by mu.
  // Null until the first scrape. It owns every metric that Metrics points to, so it must not be
  // replaced while those pointers are in use.
  std::unique_ptr<prometheus::Registry> registry;  // Guarded by mu.
};

Exposition& TheExposition() {
  static Exposition* e = new Exposition();  // never destroyed: scraped until exit
  return *e;
}

// The metrics of the registry, once built.
struct Metrics {
  prometheus::Gauge* players;
  prometheus::Gauge* telnet;
  prometheus::Gauge* web;
  prometheus::Gauge* leases_in_use;
  prometheus::Gauge* leases_limit;
  prometheus::Counter* refused_quota;
  prometheus::Counter* refused_full;
  prometheus::Counter* refused_origin;
  prometheus::Counter* commands;
  prometheus::Counter* bytes_in;
  prometheus::Counter* bytes_out;
  prometheus::Counter* saves;
  prometheus::Counter* failed_saves;
  prometheus::Gauge* resident;
  prometheus::Gauge* fds;
  prometheus::Gauge* start_time;
  prometheus::Gauge* uptime;
  // The family is kept instead of a gauge because its gauges, one for each probe, are added during
  // the scrape.
  prometheus::Family<prometheus::Gauge>* lag;
};

// Registers the metrics with r and returns pointers into it, so r must outlive the result.
// MetricsText calls it once for the registry.
Metrics Build(prometheus::Registry& r) {
  using prometheus::BuildCounter;
  using prometheus::BuildGauge;
  Metrics m{};
  m.players = &BuildGauge().Name("veskar_players").Help("Players in the game.").Register(r).Add({});
  // One name with two label values, so a query can add the kinds up or show them apart.
  auto& connections = BuildGauge()
                          .Name("veskar_connections")
                          .Help("Players' connections open, by kind.")
                          .Register(r);
  m.telnet = &connections.Add({{"kind", "telnet"}});
  m.web = &connections.Add({{"kind", "web"}});
  m.leases_in_use = &BuildGauge()
                         .Name("veskar_leases_in_use")
                         .Help("Connections holding one of the server's leases.")
                         .Register(r)
                         .Add({});
  m.leases_limit = &BuildGauge()
                        .Name("veskar_leases_limit")
                        .Help("The most leases there are (Server.MaxPlayers).")
                        .Register(r)
                        .Add({});
  auto& refusals = BuildCounter()
                       .Name("veskar_refusals_total")
                       .Help("Connections turned away, by reason.")
                       .Register(r);
  m.refused_quota = &refusals.Add({{"reason", "quota"}});
  m.refused_full = &refusals.Add({{"reason", "full"}});
  m.refused_origin = &refusals.Add({{"reason", "origin"}});
  m.commands = &BuildCounter()
                    .Name("veskar_commands_total")
                    .Help("Players' command lines parsed.")
                    .Register(r)
                    .Add({});
  m.bytes_in = &BuildCounter()
                    .Name("veskar_received_bytes_total")
                    .Help("Bytes read from players' connections.")
                    .Register(r)
                    .Add({});
  m.bytes_out = &BuildCounter()
                     .Name("veskar_sent_bytes_total")
                     .Help("Bytes written to players' connections.")
                     .Register(r)
                     .Add({});
  // Failed writes count here too, so the successful ones are this total less
  // veskar_failed_saves_total.
  m.saves = &BuildCounter()
                 .Name("veskar_saves_total")
                 .Help("Player files written, failed or not.")
                 .Register(r)
                 .Add({});
  m.failed_saves = &BuildCounter()
                        .Name("veskar_failed_saves_total")
                        .Help("Player files whose writing failed.")
                        .Register(r)
                        .Add({});
  m.resident = &BuildGauge()
                    .Name("process_resident_memory_bytes")
                    .Help("Resident memory size in bytes.")
                    .Register(r)
                    .Add({});
  m.fds = &BuildGauge()
               .Name("process_open_fds")
               .Help("Number of open file descriptors.")
               .Register(r)
               .Add({});
  m.start_time = &BuildGauge()
                      .Name("process_start_time_seconds")
                      .Help("Start time of the process since the Unix epoch in seconds.")
                      .Register(r)
                      .Add({});
  m.uptime = &BuildGauge()
                  .Name("veskar_uptime_seconds")
                  .Help("Seconds since the server started.")
                  .Register(r)
                  .Add({});
  m.lag = &BuildGauge()
               .Name("veskar_loop_lag_seconds")
               .Help("How late each loop last ran a timer that was due, in seconds.")
               .Register(r);
  return m;
}

// Makes counter show total, which only grows.
template <class Total>
void Mirror(prometheus::Counter& counter, const Total& total) {
  // A Prometheus counter can only be incremented, so the difference since the last scrape is
  // added: at 120 with a total of 150, it gains 30. Calls must not overlap, or two could add the
  // same difference; the scrape mutex sees to that.
  const double now = static_cast<double>(total.load(std::memory_order_relaxed));
  if (now > counter.Value()) counter.Increment(now - counter.Value());
}

}  // namespace

// Waits for a scrape in progress, so once it returns the former source is neither running nor
// called again. An empty source brings back the default figures.
void SetLiveSource(std::function<LiveFigures()> source) {
  Exposition& e = TheExposition();
  std::lock_guard lock(e.mu);
  e.live = std::move(source);
}

ProcessFigures ReadProcess() {
  ProcessFigures f;
  if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
    unsigned long long size = 0, resident = 0;
    if (std::fscanf(statm, "%llu %llu", &size, &resident) == 2) {
      // The second field of statm counts pages: 5000 pages of 4096 bytes are 20480000 bytes.
      f.resident_bytes = resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    }
    std::fclose(statm);
  }
  if (DIR* dir = opendir("/proc/self/fd")) {
    int64_t n = 0;
    while (const dirent* entry = readdir(dir)) {
      // Skips "." and "..", leaving one entry for each descriptor.
      if (entry->d_name[0] != '.') ++n;
    }
    closedir(dir);
    // With 0, 1 and 2 open, the listing also shows the directory's own descriptor: four entries,
    // reported as 3.
    f.open_fds = n > 0 ? n - 1 : 0;  // not the descriptor that read the list
  }
  f.start_unix_s = start_unix;
  f.uptime_s = std::chrono::duration<double>(Clock::now() - start_steady).count();
  return f;
}

// Each call appends probes, so pass a context only once or its loop will appear under two labels.
void StartLoopLagProbes(const std::vector<asio::io_context*>& contexts) {
  Exposition& e = TheExposition();
  std::lock_guard lock(e.mu);
  for (asio::io_context* io : contexts) {
    auto* probe = new Probe(*io);
    e.probes.push_back(probe);
    // Armed on its own loop, which owns the timer from then on.
    asio::post(*io, [probe] { Arm(probe); });
  }
}

// Returns seconds in the order the probes were added, which MetricsText uses as the loop label.
std::vector<double> LoopLags() {
  Exposition& e = TheExposition();
  std::lock_guard lock(e.mu);
  std::vector<double> lags;
  for (const Probe* p : e.probes) lags.push_back(p->lag_ns.load(std::memory_order_relaxed) / 1e9);
  return lags;
}

std::string MetricsText() {
  const ProcessFigures process = ReadProcess();
  // Fetched before the lock below, because LoopLags takes the same mutex, which is not recursive.
  const std::vector<double> lags = LoopLags();
  Exposition& e = TheExposition();
  std::lock_guard lock(e.mu);
  static Metrics m;  // Guarded by e.mu.
  if (!e.registry) {
    e.registry = std::make_unique<prometheus::Registry>();
    m = Build(*e.registry);
  }
  // The source runs with the mutex held, so it must not call SetLiveSource, StartLoopLagProbes,
  // LoopLags or MetricsText, which would deadlock.
  const LiveFigures live = e.live ? e.live() : LiveFigures{};
  m.players->Set(static_cast<double>(live.players));
  m.leases_in_use->Set(static_cast<double>(live.leases_in_use));
  m.leases_limit->Set(static_cast<double>(live.leases_limit));
  m.telnet->Set(static_cast<double>(counters::telnet_connections.load(std::memory_order_relaxed)));
  m.web->Set(static_cast<double>(counters::web_connections.load(std::memory_order_relaxed)));
  Mirror(*m.refused_quota, counters::refused_quota);
  Mirror(*m.refused_full, counters::refused_full);
  Mirror(*m.refused_origin, counters::refused_origin);
  Mirror(*m.commands, counters::commands);
  Mirror(*m.bytes_in, counters::bytes_in);
  Mirror(*m.bytes_out, counters::bytes_out);
  Mirror(*m.saves, counters::saves);
  Mirror(*m.failed_saves, counters::failed_saves);
  m.resident->Set(static_cast<double>(process.resident_bytes));
  m.fds->Set(static_cast<double>(process.open_fds));
  m.start_time->Set(process.start_unix_s);
  m.uptime->Set(process.uptime_s);
  // Add returns the existing gauge when the labels are already known, so later scrapes update the
  // same series.
  for (size_t i = 0; i < lags.size(); ++i) m.lag->Add({{"loop", std::to_string(i)}}).Set(lags[i]);
  std::ostringstream out;
  // Still under the mutex, so another scrape cannot change the values while they are collected.
  prometheus::TextSerializer().Serialize(out, e.registry->Collect());
  return std::move(out).str();
}

}  // namespace veskar::web
