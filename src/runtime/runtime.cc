#include "runtime/runtime.h"

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>

#include "runtime/asio.h"

namespace veskar::runtime {
namespace {

std::mutex pool_mu;
std::vector<std::thread> pool;  // Guarded by pool_mu.
std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;

}  // namespace

asio::io_context& Context() {
  static asio::io_context* context = new asio::io_context();  // never destroyed
  return *context;
}

void StartPool(unsigned threads) {
  std::lock_guard lock(pool_mu);
  if (!pool.empty()) return;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  guard.emplace(Context().get_executor());
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back([] { Context().run(); });
}

void StopPool() {
  std::lock_guard lock(pool_mu);
  guard.reset();
  Context().stop();
  for (auto& t : pool) t.join();
  pool.clear();
  Context().restart();
}

}  // namespace veskar::runtime
