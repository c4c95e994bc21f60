// The server's figures for operators: /metrics in the Prometheus text format, and
// the process figures (resident memory, open descriptors, uptime) that it shares with
// the status page. The running totals come from web/counters.h; the figures that
// belong to other packages (players in the game, leases in use) come from a source
// the server registers at start-up; how late each loop runs its timers comes from
// probes on the loops.
//
// Thread safety: SetLiveSource and StartLoopLagProbes are called once by the start-up
// thread before the web listener opens. MetricsText and ReadProcess may be called
// from any thread at once; a mutex serialises the scrapes and is never held across a
// wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace veskar::web {

// What the web package cannot count itself.
struct LiveFigures {
  int64_t players = 0;        // players in the game
  int64_t leases_in_use = 0;  // connections holding a lease
  int64_t leases_limit = 0;   // the most leases there are (Server.MaxPlayers)
};

// Sets where MetricsText takes the live figures; without one they read 0. The
// source is called on any thread and must not wait.
void SetLiveSource(std::function<LiveFigures()> source);

// Figures about this process, read from /proc (which is memory, not disk).
struct ProcessFigures {
  uint64_t resident_bytes = 0;  // resident set size
  int64_t open_fds = 0;         // open file descriptors, sockets included
  double start_unix_s = 0;      // when the process started, in Unix seconds
  double uptime_s = 0;          // seconds since it started
};
ProcessFigures ReadProcess();

// Starts a probe on each context: a timer due every kProbeInterval, whose lateness
// when it runs is the loop's lag. The probes run as long as their contexts do.
inline constexpr std::chrono::milliseconds kProbeInterval{500};
void StartLoopLagProbes(const std::vector<boost::asio::io_context*>& contexts);

// The lag the probe of each loop measured last, in seconds, in the order the
// contexts were given.
std::vector<double> LoopLags();

// Every figure in the Prometheus text exposition format (version 0.0.4).
std::string MetricsText();

// The Content-Type of MetricsText.
inline constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace veskar::web
