// Where the statistics get their memory figures.
//
// Bytes in use come from the allocator: tcmalloc's bytes handed out, when the program
// runs with it (the server does, except in sanitizer builds), else the C library's
// (mallinfo2: bytes handed out from the heap plus blocks mapped on their own). Live
// objects and cumulative allocations are counted by the replacement operator
// new/delete in alloc_count.cc, which only the server program links (a sanitizer build
// keeps the sanitizer's own allocator, and then both counts stay 0). Thread stacks are
// fixed (one pool thread per core) and not counted.
//
// Thread safety: any thread.
#pragma once

#include <cstdint>

namespace veskar::stats {

struct Memory {
  uint64_t inuse = 0;    // bytes in use by the heap
  uint64_t objects = 0;  // live allocated objects
  uint64_t allocs = 0;   // allocations since the process started
};

// Reads the current figures.
Memory ReadMemory();

// Hands free memory back to the operating system.
void ReleaseMemory();

namespace internal {
// Set by alloc_count.cc when it is linked in.
struct AllocCounts {
  uint64_t allocs;
  uint64_t frees;
};
using AllocCounter = AllocCounts (*)();
extern AllocCounter alloc_counter;
}  // namespace internal

}  // namespace veskar::stats
