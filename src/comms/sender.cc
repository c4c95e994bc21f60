#include "comms/sender.h"

#include <memory>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include "comms/client.h"
#include "comms/delivery.h"
#include "web/counters.h"

namespace veskar::comms {
namespace {

using Clock = std::chrono::steady_clock;

// Completion token for operations that report errors as values.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

std::atomic<int64_t> write_timeout_ns{std::chrono::nanoseconds(Sender::kWriteTimeout).count()};

std::atomic<bool> has_drain_hook{false};
std::mutex drain_hook_mu;
Sender::DrainHook drain_hook;  // Guarded by drain_hook_mu: for tests.

// Drops the first n bytes of bufs, which the socket has taken: the buffers written
// whole leave, and the next one starts past its written part. Returns whether a
// rest is left. Inline: it is on the path of every flush.
inline bool SkipWritten(std::vector<asio::const_buffer>& bufs, size_t n) {
  size_t skip = 0;
  while (skip < bufs.size() && n >= bufs[skip].size()) n -= bufs[skip++].size();
  bufs.erase(bufs.begin(), bufs.begin() + static_cast<std::ptrdiff_t>(skip));
  if (bufs.empty()) return false;
  bufs.front() += n;
  return true;
}

}  // namespace

void Sender::SetDrainHookForTesting(DrainHook hook) {
  std::lock_guard lock(drain_hook_mu);
  has_drain_hook.store(static_cast<bool>(hook), std::memory_order_release);
  drain_hook = std::move(hook);
}

void Sender::SetWriteTimeoutForTesting(std::chrono::nanoseconds timeout) {
  write_timeout_ns.store(timeout.count(), std::memory_order_relaxed);
}

Sender::Sender(Client& owner, runtime::Loop& loop, Transport& transport, ErrorSlot& error,
               DeadlineTimer& deadline, const std::string& local, const std::string& peer)
    : owner_(owner),
      loop_(loop),
      transport_(transport),
      error_(error),
      deadline_(deadline),
      local_(local),
      peer_(peer),
      progress_(loop.Context()) {}

void Sender::FlushFromHere() {
  if (loop_.InThisThread()) {
    Flush();
    return;
  }
  if (!transport_.WritesFromAnyThread()) {
    AskLoopToFlush(loop_, owner_.shared_from_this());
    return;
  }
  std::lock_guard w(write_mu_);
  // A write under way looks at the queue again when it ends; once the transport is
  // closing, its own loop writes the last of the queue.
  if (writing_ || write_closed_) return;
  if (!TakeAndWriteLocked()) return;
  // The rest goes out by an asynchronous write on the loop, which alone may start it.
  writing_ = true;
  asio::post(loop_.Context(), [self = std::shared_ptr<Sender>(owner_.shared_from_this(), this)] {
    std::lock_guard w(self->write_mu_);
    self->StartAsyncWriteLocked();
  });
}

void Sender::Flush() {
  {
    std::lock_guard w(write_mu_);
    if (writing_) return;  // WriteDone looks at the queue again
    if (TakeAndWriteLocked()) {
      writing_ = true;
      StartAsyncWriteLocked();
      return;
    }
  }
  Progress();  // the queue is written, or dropped behind an error
}

bool Sender::TakeAndWriteLocked() {
  // No write is under way, so out_ is free: it takes the queue's entries, and the
  // queue takes out_'s storage for the next ones.
  out_.clear();
  bufs_.clear();
  {
    std::lock_guard lock(backlog_mu_);
    flush_due_ = false;
    out_.swap(backlog_);
  }
  if (out_.empty()) return false;
  // Output is dropped once a lasting error is recorded or a write has failed.
  if (write_failed_ || (error_.Has() && !error_.Get().Temporary())) {
    out_.clear();
    return false;
  }
  for (const Entry& e : out_) e.AppendBuffers(bufs_);
  error_code ec;
  size_t n = bufs_.empty() ? 0 : transport_.WriteNow(bufs_, &ec);
  web::counters::Add(web::counters::bytes_out, uint64_t{n});
  if (ec) {
    write_failed_ = true;
    error_.Set(WriteError(ClientError::Kind::kSocket, ec.message()));
    return false;
  }
  // What the socket took at once leaves the buffers; the rest waits for the peer.
  if (!SkipWritten(bufs_, n)) {
    out_.clear();
    return false;
  }
  return true;
}

void Sender::StartAsyncWriteLocked() {
  write_deadline_ =
      Clock::now() + std::chrono::nanoseconds(write_timeout_ns.load(std::memory_order_relaxed));
  deadline_.Arm(write_deadline_);
  AsyncWriteLocked();
}

void Sender::AsyncWriteLocked() {
  transport_.AsyncWrite(bufs_, [self = std::shared_ptr<Sender>(owner_.shared_from_this(), this)](
                                   error_code ec, size_t n) { self->WriteDone(ec, n); });
}

void Sender::WriteDone(error_code ec, size_t n) {
  {
    std::lock_guard w(write_mu_);
    if (!WriteDoneLocked(ec, n)) return;
  }
  Flush();
  Progress();
}

bool Sender::WriteDoneLocked(error_code ec, size_t n) {
  writing_ = false;
  const bool cancelled = std::exchange(write_cancelled_, false);
  web::counters::Add(web::counters::bytes_out, uint64_t{n});
  if (ec) {
    ClientError e = error_.Get();
    if (ec == asio::error::operation_aborted && cancelled && e && e.Temporary()) {
      // The idle deadline cancelled the read and this write with it: the closing
      // messages may still follow, so write the rest. Only a cancel of our own is
      // retried: a stream that has failed may report its later writes as aborted
      // too, and retrying those would never end.
      if (SkipWritten(bufs_, n)) {
        writing_ = true;
        AsyncWriteLocked();
        return false;
      }
    } else {
      write_failed_ = true;
      error_.Set(WriteError(ClientError::Kind::kSocket, ec.message()));
    }
  }
  write_deadline_ = TimePoint::max();
  out_.clear();
  bufs_.clear();
  return true;
}

bool Sender::Writing() {
  std::lock_guard w(write_mu_);
  return writing_;
}

bool Sender::Behind() {
  std::lock_guard lock(backlog_mu_);
  return backlog_.size() >= kBacklog / 2;
}

void Sender::Progress() {
  if (armed_progress_) {
    armed_progress_ = false;
    progress_.cancel();
  }
}

asio::awaitable<void> Sender::Drain() {
  for (;;) {
    Flush();
    if (has_drain_hook.load(std::memory_order_acquire)) {
      DrainHook hook;
      {
        std::lock_guard lock(drain_hook_mu);
        hook = drain_hook;
      }
      if (hook) hook(owner_, Writing());
    }
    {
      std::lock_guard w(write_mu_);
      if (!writing_) {
        // No write is under way, so nothing would wake a wait: what another thread
        // queued since the flush above (a bystander's line, written whole by that
        // thread or not) is flushed here by going round again.
        std::lock_guard lock(backlog_mu_);
        if (backlog_.empty()) break;
        continue;
      }
    }
    // A write is under way: its completion (WriteDone, on this loop) wakes this wait.
    armed_progress_ = true;
    progress_.expires_at(TimePoint::max());
    co_await progress_.async_wait(nothrow);
  }
}

void Sender::CloseQueue(std::vector<std::string> last) {
  std::lock_guard lock(backlog_mu_);
  closed_ = true;
  for (std::string& entry : last) backlog_.emplace_back(std::move(entry));
}

error_code Sender::CloseTransport() {
  // No other thread writes to the socket from here on.
  std::lock_guard w(write_mu_);
  write_closed_ = true;
  transport_.DiscardInput();
  transport_.ShutdownSend();
  return transport_.Close();
}

void Sender::OnDeadline(TimePoint now) {
  bool writing;
  TimePoint write_deadline;
  {
    std::lock_guard w(write_mu_);
    writing = writing_;
    write_deadline = write_deadline_;
  }
  if (writing && now >= write_deadline) {
    error_.Set(WriteError(ClientError::Kind::kWriteTimeout, "i/o timeout"));
    transport_.Cancel();
  } else if (writing) {
    deadline_.Arm(write_deadline);
  }
}

void Sender::CancelWithRead() {
  std::lock_guard w(write_mu_);
  if (writing_) write_cancelled_ = true;
}

ClientError Sender::WriteError(ClientError::Kind kind, std::string_view why) const {
  return ClientError(kind, fmt::format("write tcp {}->{}: {}", local_, peer_, why));
}

}  // namespace veskar::comms
