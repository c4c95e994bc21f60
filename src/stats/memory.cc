#include "stats/memory.h"

#include <malloc.h>

namespace veskar::stats {

namespace internal {
AllocCounter alloc_counter = nullptr;
}  // namespace internal

Memory ReadMemory() {
  Memory m;
  struct mallinfo2 info = mallinfo2();
  m.inuse = info.uordblks + info.hblkhd;
  if (internal::alloc_counter != nullptr) {
    internal::AllocCounts c = internal::alloc_counter();
    m.allocs = c.allocs;
    m.objects = c.allocs >= c.frees ? c.allocs - c.frees : 0;
  }
  return m;
}

void ReleaseMemory() { malloc_trim(0); }

}  // namespace veskar::stats
