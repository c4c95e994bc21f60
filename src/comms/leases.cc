/*
 * Keeps the free leases in one atomic count, taken by compare-and-swap and given back by an add,
 * so no caller blocks.
 */
#include "comms/leases.h"

#include <algorithm>
#include <atomic>

namespace veskar::comms {
namespace {

std::atomic<int64_t> free_leases{0};

}  // namespace

void InitLeases(int64_t n) { free_leases.store(std::max<int64_t>(n, 0)); }

bool LeaseAcquire() {
  int64_t n = free_leases.load(std::memory_order_relaxed);
  while (n > 0) {
    // A failed exchange reloads n, so the loop ends once other threads have taken the last lease.
    if (free_leases.compare_exchange_weak(n, n - 1, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

void LeaseRelease() { free_leases.fetch_add(1, std::memory_order_release); }

int64_t LeasesFree() { return free_leases.load(std::memory_order_relaxed); }

}  // namespace veskar::comms
