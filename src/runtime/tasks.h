// A count of the server's concurrent tasks (connection readers and writers, pending
// events, the statistics sampler), for the statistics. Asio keeps no count of live
// coroutines or handlers, so each task holds a TaskGuard for its lifetime.
//
// Thread safety: any thread; the count is a relaxed atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace veskar::runtime {

namespace internal {
inline std::atomic<int64_t> task_count{0};
}  // namespace internal

// The number of live TaskGuards.
inline int64_t Tasks() noexcept { return internal::task_count.load(std::memory_order_relaxed); }

// Counts one task while it lives. Movable, so it can travel inside a handler.
class TaskGuard {
 public:
  TaskGuard() noexcept { internal::task_count.fetch_add(1, std::memory_order_relaxed); }
  TaskGuard(TaskGuard&& other) noexcept : live_(other.live_) { other.live_ = false; }
  TaskGuard& operator=(TaskGuard&&) = delete;
  TaskGuard(const TaskGuard&) = delete;
  ~TaskGuard() {
    if (live_) internal::task_count.fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  bool live_ = true;
};

}  // namespace veskar::runtime
