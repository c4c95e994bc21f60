#include "runtime/runtime.h"

#include <boost/asio/executor_work_guard.hpp>

#include "runtime/asio.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace veskar::runtime {
namespace {

thread_local Loop* current_loop = nullptr;

struct Pool {
  std::vector<Loop*> loops;  // never destroyed
  // The loops NextLoop hands out: the first `active` ones. All of them until a pool
  // has started, then the started ones, also after it stops (their queued work runs
  // when it starts again).
  std::atomic<size_t> active{0};
  std::atomic<size_t> next{0};

  std::mutex mu;
  std::vector<std::thread> threads;                                                // Guarded by mu.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;  // mu
};

Pool& ThePool() {
  static Pool* pool = [] {
    auto* p = new Pool();
    const size_t n = std::max(1u, std::thread::hardware_concurrency());
    for (size_t i = 0; i < n; ++i) p->loops.push_back(new Loop(i));
    p->active.store(n, std::memory_order_relaxed);
    return p;
  }();
  return *pool;
}

}  // namespace

Loop::Loop(size_t index) : index_(index) {}

bool Loop::InThisThread() const noexcept { return current_loop == this; }

std::span<Loop* const> Loops() { return ThePool().loops; }

Loop* CurrentLoop() noexcept { return current_loop; }

Loop& NextLoop() noexcept {
  Pool& pool = ThePool();
  const size_t active = pool.active.load(std::memory_order_relaxed);
  return *pool.loops[pool.next.fetch_add(1, std::memory_order_relaxed) % active];
}

void StartPool(unsigned threads) {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mu);
  if (!pool.threads.empty()) return;
  size_t n = pool.loops.size();
  if (threads > 0 && threads < n) n = threads;
  pool.active.store(n, std::memory_order_relaxed);
  for (size_t i = 0; i < n; ++i) {
    Loop* loop = pool.loops[i];
    loop->Context().restart();
    pool.guards.push_back(asio::make_work_guard(loop->Context()));
    pool.threads.emplace_back([loop] {
      current_loop = loop;
      loop->Context().run();
      current_loop = nullptr;
    });
  }
}

void StopPool() {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mu);
  pool.guards.clear();
  for (Loop* loop : pool.loops) loop->Context().stop();
  for (std::thread& t : pool.threads) t.join();
  pool.threads.clear();
  for (Loop* loop : pool.loops) loop->Context().restart();
}

}  // namespace veskar::runtime
