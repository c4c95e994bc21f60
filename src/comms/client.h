// Client: one admitted connection. Its reader task turns the byte stream into clean
// lines (LineReader) and hands each to the connection's front end; its sender
// (Sender) writes the queued output; its closing tells the peer why and returns the
// lease. Both deadlines share one timer (DeadlineTimer).
//
// Thread safety: the client lives on one loop (runtime::Loop) for its whole life;
// the reader, the asynchronous writer, the deadline timer and the closing run there
// and alone touch the timers and the line buffer. Write, Error and FlushFromHere may
// be called from any thread: the output queue, the error slot and the write state
// each have their own small lock (sender.h gives their order). A transport that
// allows it (TCP) is written at once from the thread that flushes, under the write
// lock; only the loop starts an asynchronous write or closes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "runtime/asio.h"

#include "comms/client_error.h"
#include "comms/deadline_timer.h"
#include "comms/delivery.h"
#include "comms/front_end.h"
#include "comms/line_reader.h"
#include "comms/sender.h"
#include "comms/transport.h"
#include "has/writer.h"
#include "log/log.h"
#include "runtime/runtime.h"

namespace veskar::comms {

class Client final : public has::Writer, public std::enable_shared_from_this<Client> {
 public:
  // The line buffer: a line holds at most 511 bytes before its line feed.
  static constexpr size_t kLineBuffer = LineReader::kLineBuffer;
  // Output entries waiting for the writer; the oldest is dropped beyond this.
  static constexpr size_t kBacklog = Sender::kBacklog;
  // Lines handled from the buffer in one turn, before the reader lets the loop's
  // other connections have theirs.
  static constexpr int kLinesPerTurn = LineReader::kLinesPerTurn;
  // Output is folded to this many columns.
  static constexpr int kWidth = 80;
  // The deadline of one write to the socket.
  static constexpr std::chrono::seconds kWriteTimeout = Sender::kWriteTimeout;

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
  // As Write, for a block written alike to many connections: the block is folded
  // once, by the first of them, and the others share its bytes; only the tail (the
  // prompt) is folded and kept for this connection alone.
  size_t WriteShared(const has::SharedText& text, std::string_view tail) override;

  // The recorded error; false when none is.
  ClientError Error() const;
  // Records e unless an error is recorded already: the first error wins.
  void SetError(ClientError e);

  // Moves the queued output to the socket: at once as far as the socket takes it,
  // the rest by an asynchronous write whose completion looks at the queue again.
  // Does nothing while such a write is under way. On the client's loop only.
  void Flush() { sender_.Flush(); }
  // While the reader hands a line to the front end on this loop, sends the line's
  // output so far at once (a command's reply, before what its bystanders see is laid
  // out); anywhere else, and on a transport that cannot push, it does nothing.
  void Push() override;
  // Flush from any thread: on another loop's thread the socket is written there and
  // then (only the rest is left to the client's loop), so the client's loop is not
  // woken for output that the socket takes at once. A transport that must be
  // written on its loop has its loop asked instead.
  void FlushFromHere() { sender_.FlushFromHere(); }

  // Runs hook(client, writing) each time Drain has flushed, before it decides
  // whether to wait (writing: a write was under way just then): a test drives the
  // race with another thread's output there. Null removes it.
  using DrainHook = Sender::DrainHook;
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
  friend class DeadlineTimer;  // calls OnDeadline

  // The whole life of the connection, on its loop.
  asio::awaitable<void> Run(std::shared_ptr<Client> self);
  // Lease, front end and greeting.
  void SetUp();
  // The reader loop: one line at a time until an error is recorded.
  asio::awaitable<void> Process();
  // Hands one clean line to the front end, catching a fault, then writes the
  // line's output.
  void ParseLine(std::string& line);
  // Runs work of the front end as ParseLine runs a line: returning false means the
  // front end closed.
  void RunFrontEnd(const std::function<bool()>& work);
  // The front end's work resumed outside a line (see FrontEnd::SetResumer). When it
  // ends the connection, the reader, which may be waiting for the peer's next line,
  // is woken by cancelling its read.
  void Resumed(const std::function<bool()>& work);
  // Records the fault being handled (call it in a catch block): logs it with the
  // stack of its throw, or keeps it to rethrow after closing when Debug.Panic is set.
  void Panicked();

  // After an entry was queued: has the queue flushed as Write says. False when the
  // queue has closed (the entry was dropped).
  bool AfterQueue(Sender::Queued queued);

  // The largest tail a thread keeps its folding string for (see WriteShared).
  static constexpr size_t kScratchKept = 4096;

  // Asks the client's loop to flush it (once for all clients due there).
  void AskLoop();

  // The deadline timer fired: fails a read or a write past its deadline, otherwise
  // has the timer wait again for the earliest deadline left.
  void OnDeadline();

  // Ends the connection: front end, output, closing messages, log, socket, lease.
  asio::awaitable<void> Close();

  runtime::Loop& loop_;
  const std::unique_ptr<Transport> transport_;
  const log::Conn log_;
  const std::string peer_;   // the peer's address, ip:port
  const std::string local_;  // our address, ip:port

  ErrorSlot error_;
  DeadlineTimer deadline_;  // for reader_'s idle deadline and sender_'s write deadline
  Sender sender_;           // the output queue and the write state
  LineReader reader_;       // on the loop only: the line buffer and the idle deadline

  // The rest is touched only on the loop.
  std::unique_ptr<FrontEnd> front_end_;  // null without a lease and after closing
  bool leased_ = false;                  // a lease is held
  std::exception_ptr panic_;             // a fault to rethrow once closed (Debug.Panic)
  bool parsing_ = false;                 // the reader is handing a line to the front end
  bool pushed_ = false;                  // this line's output went out in part (Push)
  bool written_after_push_ = false;      // and more was written after that
};

// The number of clients alive (set up and not yet gone).
int64_t LiveClients();

// The text form of an address; an IPv4 peer met on an IPv6 socket (::ffff:a.b.c.d)
// is written in its IPv4 form, so it reads and counts the same on either listener.
std::string AddressString(const asio::ip::address& address);

// ip:port, with an IPv6 address in square brackets.
std::string EndpointString(const asio::ip::tcp::endpoint& endpoint);

}  // namespace veskar::comms
