// The server's running totals that /metrics and the status page report: plain
// atomics that the packages doing the work add to (a command parsed, bytes read, a
// save written), so that counting costs one relaxed add and needs no library. The
// web package reads them when it is asked for its figures.
//
// Thread safety: every counter may be added to and read from any thread; each is
// independent of the others (a reader may see one counter's add before another's).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace veskar::web::counters {

// A total that every loop adds to for each line and write: one atomic per stripe,
// each on its own cache line, and each thread adds to its own stripe, so the loops
// never fight over one line. Reading sums the stripes.
class Striped {
 public:
  void fetch_add(uint64_t n, std::memory_order order) noexcept {
    slots_[Stripe()].value.fetch_add(n, order);
  }
  uint64_t load(std::memory_order order) const noexcept {
    uint64_t sum = 0;
    for (const Slot& s : slots_) sum += s.value.load(order);
    return sum;
  }

 private:
  static constexpr size_t kStripes = 16;
  struct alignas(64) Slot {
    std::atomic<uint64_t> value{0};
  };
  // This thread's stripe, dealt in turn to threads as they first count.
  static size_t Stripe() noexcept {
    static std::atomic<size_t> next{0};
    thread_local const size_t stripe = next.fetch_add(1, std::memory_order_relaxed) % kStripes;
    return stripe;
  }
  std::array<Slot, kStripes> slots_;
};

// Players' command lines parsed (queued events and scripts are not counted).
inline Striped commands;
// Bytes read from and written to the players' connections, telnet and web alike.
inline Striped bytes_in;
inline Striped bytes_out;
// Player files written, and those whose writing failed.
inline std::atomic<uint64_t> saves{0};
inline std::atomic<uint64_t> failed_saves{0};
// Connections turned away: an address over its quota, the server full (no lease),
// a WebSocket from a page of another origin.
inline std::atomic<uint64_t> refused_quota{0};
inline std::atomic<uint64_t> refused_full{0};
inline std::atomic<uint64_t> refused_origin{0};
// Players' connections open now, by kind.
inline std::atomic<int64_t> telnet_connections{0};
inline std::atomic<int64_t> web_connections{0};

// Adds n to counter, with no ordering against other memory.
template <class T>
inline void Add(std::atomic<T>& counter, T n = 1) {
  counter.fetch_add(n, std::memory_order_relaxed);
}
inline void Add(Striped& counter, uint64_t n = 1) {
  counter.fetch_add(n, std::memory_order_relaxed);
}

}  // namespace veskar::web::counters
