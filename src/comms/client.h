// Client: one admitted connection. Its reader task turns the byte stream into clean
// lines and hands each to the connection's front end; its writer sends the queued
// output; its closing tells the peer why and returns the lease.
//
// Thread safety: the client lives on one loop (runtime::Loop) for its whole life;
// the reader, the asynchronous writer, the deadline timer and the closing run there
// and alone touch the timers and the line buffer. Write, Error and FlushFromHere may
// be called from any thread: the output queue, the error slot and the write state
// each have their own small lock. The write lock is taken before the queue's or the
// error's, which never nest. A transport that allows it (TCP) is written at once
// from the thread that flushes, under the write lock; only the loop starts an
// asynchronous write or closes it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <vector>

#include "runtime/asio.h"

#include "comms/front_end.h"
#include "comms/transport.h"
#include "has/writer.h"
#include "log/log.h"
#include "runtime/runtime.h"

namespace veskar::comms {

// The first error recorded for a connection: why it ends.
class ClientError {
 public:
  enum class Kind : uint8_t {
    kNone,            // no error
    kEndOfStream,     // the peer closed the connection
    kIdle,            // no complete line within Server.IdleTimeout
    kNoLease,         // all leases taken: "Server Full"
    kFrontEndClosed,  // the player left: "frontend closed"
    kPanic,           // a fault while handling a line
    kWriteTimeout,    // a write did not complete within its deadline
    kSocket,          // any other socket error
  };

  ClientError() = default;
  ClientError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }
  explicit operator bool() const noexcept { return kind_ != Kind::kNone; }
  // Whether the closing messages may still be written after this error: the idle
  // timeout, no lease, the front end closing and a fault leave the socket usable.
  bool Temporary() const noexcept {
    return kind_ == Kind::kIdle || kind_ == Kind::kNoLease || kind_ == Kind::kFrontEndClosed ||
           kind_ == Kind::kPanic;
  }

 private:
  Kind kind_ = Kind::kNone;
  std::string text_;
};

// While a LineScope lives on a thread, the clients that thread writes to are
// flushed when it ends, each by this thread (FlushFromHere), instead of each
// client's loop being asked to write: the reader handling a line holds one, so a
// command's bystanders hear it right after the actor's own reply, without waking
// their loops. Scopes do not nest.
class LineScope {
 public:
  LineScope();
  ~LineScope();
  LineScope(const LineScope&) = delete;
  LineScope& operator=(const LineScope&) = delete;
};

class Client final : public has::Writer, public std::enable_shared_from_this<Client> {
 public:
  // The line buffer: a line holds at most 511 bytes before its line feed.
  static constexpr size_t kLineBuffer = 512;
  // Output entries waiting for the writer; the oldest is dropped beyond this.
  static constexpr size_t kBacklog = 48;
  // Lines handled from the buffer in one turn, before the reader lets the loop's
  // other connections have theirs.
  static constexpr int kLinesPerTurn = 8;
  // Output is folded to this many columns.
  static constexpr int kWidth = 80;
  // The deadline of one write to the socket.
  static constexpr std::chrono::seconds kWriteTimeout{10};

  // Starts a client for an accepted connection as connection number seq on loop,
  // the loop that owns the transport: there it takes a lease, makes the front end
  // and sends the greeting, then reads lines until an error is recorded and closes.
  // The client owns itself until then.
  static void Start(runtime::Loop& loop, std::unique_ptr<Transport> transport, uint64_t seq);

  // Queues data, folded to kWidth columns, for the writer without waiting; when the
  // queue is full the oldest entry is dropped. Returns data.size(), or 0 (dropping the data) once
  // an error is recorded or the queue has closed. On the client's own loop, output of the line
  // being handled goes out in one write with the rest of that line's output; from elsewhere the
  // client's loop is asked once to write it.
  size_t Write(std::string_view data) override;

  // The recorded error; false when none is.
  ClientError Error() const;
  // Records e unless an error is recorded already: the first error wins.
  void SetError(ClientError e);

  // Moves the queued output to the socket: at once as far as the socket takes it,
  // the rest by an asynchronous write whose completion looks at the queue again.
  // Does nothing while such a write is under way. On the client's loop only.
  void Flush();
  // Flush from any thread: on another loop's thread the socket is written there and
  // then (only the rest is left to the client's loop), so the client's loop is not
  // woken for output that the socket takes at once. A transport that must be
  // written on its loop has its loop asked instead.
  void FlushFromHere();

  // Runs hook(client, writing) each time Drain has flushed, before it decides
  // whether to wait (writing: a write was under way just then): a test drives the
  // race with another thread's output there. Null removes it.
  using DrainHook = std::function<void(Client&, bool writing)>;
  static void SetDrainHookForTesting(DrainHook hook);

  // Makes every later write deadline last timeout instead of kWriteTimeout (a test
  // of a stalled peer runs in milliseconds). Set it while no connection is open.
  static void SetWriteTimeoutForTesting(std::chrono::nanoseconds timeout);

  // Use Start.
  struct PrivateTag {};
  Client(PrivateTag, runtime::Loop& loop, std::unique_ptr<Transport> transport, uint64_t seq);
  ~Client();

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

 private:
  enum class ReadStatus { kLine, kFull, kFailed };
  using TimePoint = std::chrono::steady_clock::time_point;

  // The whole life of the connection, on its loop.
  asio::awaitable<void> Run(std::shared_ptr<Client> self);
  // Lease, front end and greeting.
  void SetUp();
  // The reader loop: one line at a time until an error is recorded.
  asio::awaitable<void> Process();
  // Finds the next line in the buffer, reading more as needed, before the read
  // deadline. kLine: the line with its line feed is buf_[begin_, begin_ + *len).
  // kFull: 512 bytes without a line feed. kFailed: *err says why.
  asio::awaitable<ReadStatus> ReadLine(size_t* len, ClientError* err);
  // Reads more input into the buffer before the read deadline. Returns false with
  // *err on failure.
  asio::awaitable<bool> Fill(ClientError* err);
  // After a full buffer: drops input up to and including the next line feed.
  asio::awaitable<void> Discard();
  // Hands one clean line to the front end, catching a fault, then writes the
  // line's output.
  void ParseLine(std::string& line);
  // Records the fault being handled (call it in a catch block): logs it with the
  // stack of its throw, or keeps it to rethrow after closing when Debug.Panic is set.
  void Panicked();

  // Asks the client's loop to flush it (once for all clients due there).
  void AskLoop();
  // Takes the queue into out_ and writes what the transport takes at once.
  // Returns true when a rest is left in bufs_ for an asynchronous write. Under
  // write_mu_.
  bool TakeAndWriteLocked();
  // Starts the asynchronous write of bufs_ with its deadline. On the loop, under
  // write_mu_, with writing_ set.
  void StartAsyncWriteLocked();
  // The completion of the asynchronous write of the rest of out_.
  void WriteDone(error_code ec, size_t n);
  // Its part under write_mu_: returns false when the write goes on.
  bool WriteDoneLocked(error_code ec, size_t n);
  // Whether an asynchronous write is under way (or about to start on the loop).
  bool Writing();
  // Wakes whoever waits for the writer (the reader behind a full queue, closing).
  void Progress();
  // Waits until the writer has caught up: nothing queued and no write under way, or
  // a lasting error.
  asio::awaitable<void> Drain();
  // Queues data past the closed queue (the closing messages) and writes it.
  asio::awaitable<void> WriteClosing(std::string_view data);

  // Makes sure the deadline timer fires no later than at: it is re-armed only when
  // at is earlier than the time it waits for.
  void ArmDeadline(TimePoint at);
  // The deadline timer fired: fails a read or a write past its deadline, otherwise
  // waits again for the earliest deadline left.
  void OnDeadline(error_code ec);

  // Ends the connection: front end, output, closing messages, log, socket, lease.
  asio::awaitable<void> Close();
  // Zeroes buf_[from, to).
  void Zero(size_t from, size_t to) noexcept;

  runtime::Loop& loop_;
  const std::unique_ptr<Transport> transport_;
  const log::Conn log_;
  const std::string peer_;   // the peer's address, ip:port
  const std::string local_;  // our address, ip:port

  mutable std::mutex error_mu_;
  ClientError error_;  // Guarded by error_mu_.
  // Set once error_ is: the hot paths test it without the lock.
  std::atomic<bool> has_error_{false};

  std::mutex backlog_mu_;
  std::vector<std::string> backlog_;  // Guarded by backlog_mu_: folded entries, oldest first.
  bool closed_ = false;               // Guarded by backlog_mu_: no more entries accepted.
  // Guarded by backlog_mu_: a flush of the queue is already due (the reader's after
  // its line, or one asked of the loop), so Write need not ask for another.
  bool flush_due_ = false;

  // The write state: what is being written, by whom, until when.
  std::mutex write_mu_;
  std::vector<std::string> out_;          // Guarded by write_mu_: the entries being written
  std::vector<asio::const_buffer> bufs_;  // Guarded by write_mu_: the part not yet written
  bool writing_ = false;                  // Guarded by write_mu_: see Writing()
  bool write_closed_ = false;             // Guarded by write_mu_: the transport is closed
  bool write_failed_ = false;             // Guarded by write_mu_: a write failed; no more
  bool write_cancelled_ = false;          // Guarded by write_mu_: we cancelled the write under way
  TimePoint write_deadline_ = TimePoint::max();  // Guarded by write_mu_: of the write under way

  // The rest is touched only on the loop.
  std::unique_ptr<FrontEnd> front_end_;  // null without a lease and after closing
  bool leased_ = false;                  // a lease is held
  std::exception_ptr panic_;             // a fault to rethrow once closed (Debug.Panic)
  bool parsing_ = false;                 // the reader is handing a line to the front end
  bool reading_ = false;                 // a read waits for input
  int lines_this_turn_ = 0;              // lines handled since the reader last let others in
  TimePoint read_deadline_;              // the idle deadline of the reader
  bool read_timed_out_ = false;          // the deadline timer cancelled the read
  // One timer for both deadlines. Deadlines move without touching it: when it fires
  // early it waits again for what is left.
  asio::steady_timer deadline_;
  TimePoint armed_ = TimePoint::max();   // what deadline_ waits for; max: nothing
  asio::steady_timer progress_;          // a waiter for the writer parks here
  bool armed_progress_ = false;          // someone waits on progress_
  std::array<char, kLineBuffer> buf_{};  // the line buffer; bytes are zeroed after use
  size_t begin_ = 0;                     // start of unread input in buf_
  size_t end_ = 0;                       // end of input in buf_
  std::string line_;                     // the clean line handed to the front end
};

// The number of clients alive (set up and not yet gone).
int64_t LiveClients();

// The text form of an address; an IPv4 peer met on an IPv6 socket (::ffff:a.b.c.d)
// is written in its IPv4 form, so it reads and counts the same on either listener.
std::string AddressString(const asio::ip::address& address);

// ip:port, with an IPv6 address in square brackets.
std::string EndpointString(const asio::ip::tcp::endpoint& endpoint);

}  // namespace veskar::comms
