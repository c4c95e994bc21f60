// LineReader: a connection's input, one line at a time. It owns the line buffer
// (whose bytes are zeroed once used), the clean line handed to the front end, the
// idle deadline of the line awaited and the turn budget of lines taken from the
// buffer without reading.
//
// Thread safety: on the client's loop only.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "runtime/asio.h"

#include "comms/client_error.h"
#include "comms/deadline_timer.h"
#include "comms/transport.h"

namespace veskar::comms {

class LineReader {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The line buffer: a line holds at most 511 bytes before its line feed.
  static constexpr size_t kLineBuffer = 512;
  // Lines handled from the buffer in one turn, before the reader lets the loop's
  // other connections have theirs.
  static constexpr int kLinesPerTurn = 8;

  enum class Status { kLine, kFull, kFailed };

  // Reads from transport, arming deadline for the idle deadline; local and peer
  // (ip:port) name the connection in read errors. All must outlive the reader.
  LineReader(Transport& transport, DeadlineTimer& deadline, const std::string& local,
             const std::string& peer);

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Starts the idle deadline of the next line: Server.IdleTimeout from now.
  void StartIdleDeadline();
  // Finds the next line in the buffer, reading more as needed, before the idle
  // deadline. kLine: the line with its line feed is the next *len bytes (TakeLine).
  // kFull: 512 bytes without a line feed (Discard). kFailed: *err says why
  // (DropInput).
  asio::awaitable<Status> ReadLine(size_t* len, ClientError* err);
  // After kFull: drops input up to and including the next line feed.
  asio::awaitable<void> Discard();
  // After kFailed: drops the input left in the buffer.
  void DropInput() noexcept;
  // Takes the line of len bytes that ReadLine found out of the buffer and returns it
  // cleaned (Clean), valid until ClearLine.
  std::string& TakeLine(size_t len);
  // The clean line emptied, for the greeting.
  std::string& EmptyLine() noexcept;
  // Zeroes the clean line and empties it: the front end may have changed it, so
  // whatever it holds now is cleared.
  void ClearLine() noexcept;
  // Counts a line handled. Returns true when the turn is used up with lines left in
  // the buffer: the caller then lets the loop's other connections have their turn.
  bool TurnUsed() noexcept;

  // The deadline timer fired: returns true when a read waits past the idle
  // deadline (the caller cancels it, and the read fails with the idle timeout);
  // otherwise re-arms the timer for the deadline of a read that waits.
  bool OnDeadline(TimePoint now);

 private:
  // Reads more input into the buffer before the idle deadline. Returns false with
  // *err on failure.
  asio::awaitable<bool> Fill(ClientError* err);
  // The error of a failed read: "read tcp local->peer: why".
  ClientError ReadError(ClientError::Kind kind, std::string_view why) const;
  // Zeroes buf_[from, to).
  void Zero(size_t from, size_t to) noexcept;

  Transport& transport_;
  DeadlineTimer& deadline_;
  const std::string& local_;
  const std::string& peer_;

  bool reading_ = false;                 // a read waits for input
  int lines_this_turn_ = 0;              // lines handled since the reader last let others in
  TimePoint read_deadline_;              // the idle deadline of the reader
  bool read_timed_out_ = false;          // the deadline timer cancelled the read
  std::array<char, kLineBuffer> buf_{};  // the line buffer; bytes are zeroed after use
  size_t begin_ = 0;                     // start of unread input in buf_
  size_t end_ = 0;                       // end of input in buf_
  std::string line_;                     // the clean line handed to the front end
};

}  // namespace veskar::comms
