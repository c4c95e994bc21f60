// Counting replacements of the global operator new and delete, linked only into the
// server program. The counters are spread over cache lines by thread so that many
// threads allocating at once do not contend on one line.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "stats/memory.h"

namespace {

constexpr int kShards = 64;

struct alignas(64) Shard {
  std::atomic<uint64_t> allocs{0};
  std::atomic<uint64_t> frees{0};
};

Shard shards[kShards];

Shard& MyShard() noexcept {
  thread_local Shard* shard =
      &shards[std::hash<std::thread::id>{}(std::this_thread::get_id()) % kShards];
  return *shard;
}

void* Allocate(std::size_t size) {
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  MyShard().allocs.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (size == 0) size = 1;
  std::size_t a = static_cast<std::size_t>(align);
  void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
  if (p == nullptr) throw std::bad_alloc();
  MyShard().allocs.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  MyShard().frees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

veskar::stats::internal::AllocCounts Counts() {
  veskar::stats::internal::AllocCounts c{0, 0};
  for (const Shard& s : shards) {
    c.allocs += s.allocs.load(std::memory_order_relaxed);
    c.frees += s.frees.load(std::memory_order_relaxed);
  }
  return c;
}

// Installs the counter before main runs.
[[maybe_unused]] const bool installed = [] {
  veskar::stats::internal::alloc_counter = &Counts;
  return true;
}();

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
