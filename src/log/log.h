// The server log: one shared logger writing whole lines to standard error, in UTC.
//
// A line is formatted, timestamped and queued by the caller; one writer thread (started
// with the first line for standard error) writes the queue out in order. Logging never
// waits for standard error: a terminal that is paused or a pipe that nobody reads stops
// only the writer, which writes whole lines, at most PIPE_BUF bytes a write, so that
// another writer on the same pipe never lands inside a line. While the queue is full
// the lines logged are dropped and counted, and the count is written as one line of its
// own ("Log queue full: N lines dropped") where they went missing. A failed write (a
// closed descriptor, a pipe with no reader) loses the rest of its batch and nothing else:
// SIGPIPE never reaches the process from here.
//
// The queue is written out, waiting up to a second so that a dead standard error cannot
// hang the end of the process: at exit (std::exit, or a return from main), when
// std::terminate runs (a fault that Debug.Panic lets through), and on a signal that
// would end the process by its default action (std::abort, a crash, SIGTERM, SIGINT,
// SIGHUP, SIGQUIT), which then ends it as before. Signals the process handles or
// ignores itself are left alone. A fork without exec starts the child with an empty
// queue and a writer of its own.
//
// Thread safety: every function may be called from any thread; each call writes one
// whole line, never interleaved with another. One mutex guards the sink, the clock and
// the queue, and is held only while a line is formatted and queued (or handed to a
// sink), never across a write to standard error.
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
// The sink is called synchronously by the logging thread, under the logger's lock, one
// finished line (with its newline) per call and in order, so a test reads its lines
// right after the action that logs them; it must not log itself. A sink must not be
// slow: every logging thread waits for it.
using Sink = std::function<void(std::string_view line)>;
void SetSink(Sink sink);

// Waits until every line logged to standard error before the call has been written
// (or lost to a failed write), or until timeout has passed. Returns true when the
// queue was written out, false on a timeout (standard error is not draining). Lines
// given to a sink are already delivered and never make it wait. Must not be called by
// a sink.
bool Flush(std::chrono::milliseconds timeout = std::chrono::seconds(1));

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
