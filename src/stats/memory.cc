#include "stats/memory.h"

#include <malloc.h>

#include <cstddef>

// tcmalloc's figures and release, present only when the program runs with it: weak, so
// they are null otherwise.
extern "C" {
int MallocExtension_GetNumericProperty(const char* property, size_t* value) __attribute__((weak));
void MallocExtension_ReleaseFreeMemory() __attribute__((weak));
}

namespace veskar::stats {

namespace internal {
AllocCounter alloc_counter = nullptr;
}  // namespace internal

Memory ReadMemory() {
  Memory m;
  size_t allocated = 0;
  if (MallocExtension_GetNumericProperty != nullptr &&
      MallocExtension_GetNumericProperty("generic.current_allocated_bytes", &allocated) != 0) {
    m.inuse = allocated;
  } else {
    struct mallinfo2 info = mallinfo2();
    m.inuse = info.uordblks + info.hblkhd;
  }
  if (internal::alloc_counter != nullptr) {
    internal::AllocCounts c = internal::alloc_counter();
    m.allocs = c.allocs;
    m.objects = c.allocs >= c.frees ? c.allocs - c.frees : 0;
  }
  return m;
}

void ReleaseMemory() {
  if (MallocExtension_ReleaseFreeMemory != nullptr) {
    MallocExtension_ReleaseFreeMemory();
  } else {
    malloc_trim(0);
  }
}

}  // namespace veskar::stats
