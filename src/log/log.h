// The server log: one shared logger writing whole lines to standard error, in UTC.
//
// Thread safety: every function may be called from any thread; each call writes one
// whole line, never interleaved with another.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace veskar::log {

// Writes message as one log line. file and line name the log call and are shown in the
// long format (only the last element of file). A newline is added when missing.
void Write(std::string_view file, int line, std::string_view message);

// Selects the long format (date, time with microseconds, source location) or the short
// one (date, time to the second). The log starts in the long format.
void SetLongFormat(bool long_format);
bool LongFormat();

// Where finished lines go: standard error unless a test installs its own sink.
// A null sink restores standard error.
// The sink is called under the logger's lock, one finished line (with its newline) per
// call; it must not log itself.
using Sink = std::function<void(std::string_view line)>;
void SetSink(Sink sink);

// Where the time of each line comes from: the system clock unless a test installs its
// own. A null clock restores the system clock.
using Clock = std::function<std::chrono::system_clock::time_point()>;
void SetClock(Clock clock);

// The logger of one connection: every line it writes starts with "[seq] ".
class Conn {
 public:
  explicit Conn(uint64_t seq) noexcept : seq_(seq) {}
  // Writes "[seq] " followed by message, with the caller's source location.
  void Write(std::string_view file, int line, std::string_view message) const;
  uint64_t Seq() const noexcept { return seq_; }

 private:
  uint64_t seq_;
};

// Makes the logger for connection number seq.
inline Conn NewConn(uint64_t seq) noexcept { return Conn(seq); }

}  // namespace veskar::log

// VLOG("Loading: {}", path) writes one line with the caller's file and line.
#define VLOG(...) ::veskar::log::Write(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
// VCONN(conn, "Connection from: {}", addr) writes one line through a connection logger.
#define VCONN(conn, ...) (conn).Write(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
