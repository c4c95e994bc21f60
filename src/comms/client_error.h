// ClientError: why a connection ends. ErrorSlot: where a connection keeps the first
// one recorded.
//
// Thread safety: an ErrorSlot is read and set from any thread. Its lock is held only
// to copy or store the error (sender.h gives its order with a connection's others).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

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

// A connection's first error. The reader, the sender, the deadline timer and the
// front end (through Client::SetError) record errors here; the first one wins.
class ErrorSlot {
 public:
  // The recorded error; false when none is.
  ClientError Get() const {
    std::lock_guard lock(mu_);
    return error_;
  }
  // Records e unless an error is recorded already: the first error wins.
  void Set(ClientError e) {
    std::lock_guard lock(mu_);
    if (error_ || !e) return;
    error_ = std::move(e);
    has_error_.store(true, std::memory_order_release);
  }
  // Whether an error is recorded, without the lock: the hot paths test this first.
  bool Has() const noexcept { return has_error_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mu_;
  ClientError error_;  // Guarded by mu_.
  // Set once error_ is: the hot paths test it without the lock.
  std::atomic<bool> has_error_{false};
};

}  // namespace veskar::comms
