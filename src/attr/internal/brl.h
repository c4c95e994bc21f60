// BRL, the lock every inventory carries: a binary lock with a unique lock ID.
//
// Thread safety: Lock and Unlock may be called from any thread. The lock is not
// re-entrant (locking it twice waits for ever) and has no owner: any thread may
// release it, and only the holder should. The ID is fixed when the lock is made and
// orders lock acquisition: several BRLs are always taken in ascending LockID order.
#pragma once

#include <cstdint>
#include <semaphore>

namespace veskar::attr::internal {

class BRL {
 public:
  // A free lock with the next lock ID.
  BRL();
  BRL(const BRL&) = delete;
  BRL& operator=(const BRL&) = delete;

  // Takes the lock, waiting until it is free.
  void Lock() { token_.acquire(); }
  // Releases the lock. Unlocking a free BRL is a usage error.
  void Unlock() { token_.release(); }
  // The lock ID; may be read without holding the lock.
  uint64_t LockID() const noexcept { return id_; }

 private:
  std::binary_semaphore token_{1};  // one token while the lock is free
  const uint64_t id_;
};

}  // namespace veskar::attr::internal
