// The server's running totals that /metrics and the status page report: plain
// atomics that the packages doing the work add to (a command parsed, bytes read, a
// save written), so that counting costs one relaxed add and needs no library. The
// web package reads them when it is asked for its figures.
//
// Thread safety: every counter may be added to and read from any thread; each is
// independent of the others (a reader may see one counter's add before another's).
#pragma once

#include <atomic>
#include <cstdint>

namespace veskar::web::counters {

// Players' command lines parsed (queued events and scripts are not counted).
inline std::atomic<uint64_t> commands{0};
// Bytes read from and written to the players' connections, telnet and web alike.
inline std::atomic<uint64_t> bytes_in{0};
inline std::atomic<uint64_t> bytes_out{0};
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

}  // namespace veskar::web::counters
