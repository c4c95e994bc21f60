// Sender: a connection's output. It owns the queue of folded entries waiting for
// the socket, the write state (what is being written, by whom, until when), the
// write deadline and the reader's wait for the writer to catch up.
//
// Thread safety: Queue, FlushFromHere, Writing and Behind may be called from any
// thread; the rest only on the client's loop, which alone starts an asynchronous
// write, waits for the writer and closes the transport. A transport that allows it
// (TCP) is written at once from the thread that flushes, under the write lock.
//
// Locks: the output queue (queue lock), the write state (write lock) and the
// connection's error (its ErrorSlot's lock) each have their own small lock. The
// write lock is taken before the queue's or the error's, which never nest.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>

#include "runtime/asio.h"

#include "comms/client_error.h"
#include "comms/deadline_timer.h"
#include "comms/transport.h"
#include "runtime/runtime.h"

namespace veskar::comms {

class Client;

// One queued write: a block folded once and shared with other connections (none for
// most), then this connection's own bytes, kept in place when short (a prompt).
class Entry {
 public:
  explicit Entry(std::string&& own) : heap_(std::move(own)), size_(heap_.size()) {}
  Entry(std::shared_ptr<const std::string> shared, std::string_view own)
      : shared_(std::move(shared)), size_(own.size()) {
    if (own.size() <= kInPlace) {
      own.copy(in_place_bytes_, own.size());
    } else {
      heap_.assign(own);
    }
  }
  Entry(Entry&& o) noexcept { *this = std::move(o); }
  Entry& operator=(Entry&& o) noexcept {
    shared_ = std::move(o.shared_);
    heap_ = std::move(o.heap_);
    size_ = std::exchange(o.size_, 0);
    if (InPlace()) std::copy_n(o.in_place_bytes_, size_, in_place_bytes_);
    return *this;
  }

  bool Empty() const noexcept { return size_ == 0 && (shared_ == nullptr || shared_->empty()); }
  // Appends the entry's buffers, in order, to bufs. They stay valid while the entry
  // is neither moved nor destroyed.
  void AppendBuffers(std::vector<asio::const_buffer>& bufs) const {
    if (shared_ != nullptr && !shared_->empty()) bufs.push_back(asio::buffer(*shared_));
    if (size_ > 0) bufs.push_back(asio::buffer(InPlace() ? in_place_bytes_ : heap_.data(), size_));
  }

 private:
  static constexpr size_t kInPlace = 40;
  // The own bytes are in in_place_bytes_ (only a short tail is, and heap_ is then empty).
  bool InPlace() const noexcept { return heap_.empty(); }
  std::shared_ptr<const std::string> shared_;
  std::string heap_;  // the own bytes, unless in place
  size_t size_ = 0;   // of the own bytes
  char in_place_bytes_[kInPlace];
};

class Sender {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Output entries waiting for the writer; the oldest is dropped beyond this.
  static constexpr size_t kBacklog = 48;
  // The deadline of one write to the socket.
  static constexpr std::chrono::seconds kWriteTimeout{10};

  // See Client::SetDrainHookForTesting.
  using DrainHook = std::function<void(Client&, bool writing)>;
  static void SetDrainHookForTesting(DrainHook hook);
  // See Client::SetWriteTimeoutForTesting.
  static void SetWriteTimeoutForTesting(std::chrono::nanoseconds timeout);

  // The sender of owner, on loop, writing to transport; error is owner's error
  // slot, deadline its timer; local and peer (ip:port) name the connection in write
  // errors. All must outlive the sender.
  Sender(Client& owner, runtime::Loop& loop, Transport& transport, ErrorSlot& error,
         DeadlineTimer& deadline, const std::string& local, const std::string& peer);

  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // What Queue did with an entry.
  enum class Queued {
    kClosed,    // nothing: the queue has closed
    kQueued,    // queued with a flush due already, or nothing to queue
    kFlushDue,  // queued, and no flush was due: the caller has one happen
  };
  // Queues folded, the bytes that go out, for the writer without waiting; when the
  // queue is full the oldest entry is dropped. Any thread.
  Queued Queue(std::string&& folded) { return Queue(Entry(std::move(folded))); }
  // As Queue, for an entry of a shared block and this connection's own bytes.
  Queued Queue(Entry&& entry);

  // Moves the queued output to the socket: at once as far as the socket takes it,
  // the rest by an asynchronous write whose completion looks at the queue again.
  // Does nothing while such a write is under way. On the client's loop only.
  void Flush();
  // Flush from any thread: on another loop's thread the socket is written there and
  // then (only the rest is left to the client's loop). A transport that must be
  // written on its loop has its loop asked instead.
  void FlushFromHere();

  // Whether an asynchronous write is under way (or about to start on the loop).
  bool Writing();
  // Whether half the queue or more waits behind the writer.
  bool Behind();
  // Waits until the writer has caught up: nothing queued and no write under way, or
  // a lasting error. On the loop.
  asio::awaitable<void> Drain();

  // Closes the queue: Queue takes nothing more, and last (entries already folded,
  // the closing messages) joins it whatever its length. On the loop.
  void CloseQueue(std::vector<std::string> last);
  // Ends the transport once the closing bytes are written: drops unread input,
  // half-closes and closes it. No other thread writes to it from here on. Returns
  // the error of closing, if any. On the loop.
  error_code CloseTransport();

  // The deadline timer fired: a write under way past its deadline fails with the
  // write timeout and is cancelled; one not yet due re-arms the timer. On the loop.
  void OnDeadline(TimePoint now);
  // The reader's read is being cancelled at its idle deadline, and a write under way
  // with it: that write is to be retried. On the loop.
  void CancelWithRead();

 private:
  // Takes the queue into out_ and writes what the transport takes at once.
  // Returns true when a rest is left in bufs_ for an asynchronous write. Under
  // write_mu_.
  bool TakeAndWriteLocked();
  // Starts the asynchronous write of bufs_ with its deadline. On the loop, under
  // write_mu_, with writing_ set.
  void StartAsyncWriteLocked();
  // Starts the asynchronous write of bufs_, whose completion is WriteDone.
  void AsyncWriteLocked();
  // The completion of the asynchronous write of the rest of out_.
  void WriteDone(error_code ec, size_t n);
  // Its part under write_mu_: returns false when the write goes on.
  bool WriteDoneLocked(error_code ec, size_t n);
  // Wakes whoever waits for the writer (the reader behind a full queue, closing).
  void Progress();
  // The error of a failed write: "write tcp local->peer: why".
  ClientError WriteError(ClientError::Kind kind, std::string_view why) const;

  Client& owner_;
  runtime::Loop& loop_;
  Transport& transport_;
  ErrorSlot& error_;
  DeadlineTimer& deadline_;
  const std::string& local_;
  const std::string& peer_;

  std::mutex backlog_mu_;
  std::vector<Entry> backlog_;  // Guarded by backlog_mu_: folded entries, oldest first.
  bool closed_ = false;         // Guarded by backlog_mu_: no more entries accepted.
  // Guarded by backlog_mu_: a flush of the queue is already due (the reader's after
  // its line, or one asked of the loop), so Write need not ask for another.
  bool flush_due_ = false;

  // The write state: what is being written, by whom, until when.
  std::mutex write_mu_;
  std::vector<Entry> out_;                // Guarded by write_mu_: the entries being written
  std::vector<asio::const_buffer> bufs_;  // Guarded by write_mu_: the part not yet written
  bool writing_ = false;                  // Guarded by write_mu_: see Writing()
  bool write_closed_ = false;             // Guarded by write_mu_: the transport is closed
  bool write_failed_ = false;             // Guarded by write_mu_: a write failed; no more
  bool write_cancelled_ = false;          // Guarded by write_mu_: we cancelled the write under way
  TimePoint write_deadline_ = TimePoint::max();  // Guarded by write_mu_: of the write under way

  // Touched only on the loop.
  asio::steady_timer progress_;  // a waiter for the writer parks here
  bool armed_progress_ = false;  // someone waits on progress_
};

// On the hot path of every message: inline, as the rest of Client::Write is.
inline Sender::Queued Sender::Queue(Entry&& entry) {
  std::lock_guard lock(backlog_mu_);
  if (closed_) return Queued::kClosed;
  if (entry.Empty()) return Queued::kQueued;
  // The queue is short and rarely full: dropping the oldest from the front of a
  // vector costs less than a deque's blocks on every flush.
  if (backlog_.size() >= kBacklog) {
    backlog_.erase(backlog_.begin(),
                   backlog_.begin() + static_cast<std::ptrdiff_t>(backlog_.size() - kBacklog + 1));
  }
  backlog_.push_back(std::move(entry));
  return std::exchange(flush_due_, true) ? Queued::kQueued : Queued::kFlushDue;
}

}  // namespace veskar::comms
