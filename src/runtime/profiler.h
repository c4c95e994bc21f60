// The process's profilers and heap report: gperftools' CPU profiler, and gperftools'
// heap profiler and tcmalloc's statistics when the program runs with tcmalloc (the
// server links it in; another program may preload it with LD_PRELOAD=libtcmalloc.so.4;
// sanitizer builds never do).
// Without tcmalloc the heap profile cannot start and the heap report is the C
// library allocator's own (malloc_info). There is no blocking profiler on this
// platform.
//
// Every function that can fail returns an empty string on success and the reason
// otherwise.
//
// Thread safety: the profilers are process-wide; callers keep two threads from
// starting or stopping the same one at once.
#pragma once

#include <string>

namespace veskar::runtime {

// Starts the CPU profiler writing into fd, an open file the caller keeps open until
// this returns. The profiler opens the file itself, through /proc/self/fd, so it
// writes to exactly that file whatever the name now points to.
std::string StartCPUProfile(int fd);
// Stops the CPU profiler, which completes its file.
void StopCPUProfile();

// Starts recording every allocation (the heap profiler).
std::string StartHeapProfile();
// The profile of the live allocations recorded so far, into *profile.
std::string HeapProfile(std::string* profile);
// Stops recording allocations.
void StopHeapProfile();

// Writes a report of the whole heap to fd: tcmalloc's statistics (and the live
// allocations while the heap profiler records), or the C library's malloc_info.
std::string WriteHeapReport(int fd);

}  // namespace veskar::runtime
