// BRL, the lock every inventory carries: a binary lock with a unique lock ID.
//
// Thread safety: Lock and Unlock may be called from any thread. The lock is not
// re-entrant (locking it twice waits for ever) and has no owner: any thread may
// release it, and only the holder should. The ID is fixed when the lock is made and
// orders lock acquisition: several BRLs are always taken in ascending LockID order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace veskar::attr::internal {

class BRL {
 public:
  // A free lock with the next lock ID.
  BRL();
  BRL(const BRL&) = delete;
  BRL& operator=(const BRL&) = delete;

  // Takes the lock, waiting until it is free.
  void Lock() {
    std::unique_lock lock(mu_);
    free_.wait(lock, [this] { return !held_; });
    held_ = true;
  }
  // Releases the lock. Unlocking a free BRL is a usage error.
  void Unlock() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    free_.notify_one();
  }
  // The lock ID; may be read without holding the lock.
  uint64_t LockID() const noexcept { return id_; }

 private:
  // A flag under a mutex rather than std::binary_semaphore: the semaphore of the
  // standard library we build with (g++ 12) can miss a wake-up and leave a waiter
  // asleep on a free lock for ever.
  std::mutex mu_;
  std::condition_variable free_;  // signalled when the lock is released
  bool held_ = false;             // guarded by mu_
  const uint64_t id_;
};

}  // namespace veskar::attr::internal
