#include "runtime/profiler.h"

#include <malloc.h>
#include <unistd.h>

#include <gperftools/profiler.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "runtime/files.h"

// gperftools' heap profiler and tcmalloc's statistics, present only when the program
// runs with tcmalloc: weak, so they are null otherwise.
extern "C" {
void HeapProfilerStart(const char* prefix) __attribute__((weak));
void HeapProfilerStop() __attribute__((weak));
int IsHeapProfilerRunning() __attribute__((weak));
char* GetHeapProfile() __attribute__((weak));
void MallocExtension_GetStats(char* buffer, int buffer_length) __attribute__((weak));
}

namespace veskar::runtime {
namespace {

bool HaveHeapProfiler() {
  return HeapProfilerStart != nullptr && HeapProfilerStop != nullptr && GetHeapProfile != nullptr &&
         IsHeapProfilerRunning != nullptr;
}

// Writes profile to fd and frees it; empty on success.
std::string WriteAndFree(int fd, char* profile) {
  bool ok = WriteAll(fd, profile);
  int err = errno;
  std::free(profile);
  return ok ? std::string() : ErrorText(err);
}

}  // namespace

std::string StartCPUProfile(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (ProfilerStart(path.c_str()) == 0) {
    return "the CPU profiler did not start (already running from the environment?)";
  }
  return {};
}

void StopCPUProfile() { ProfilerStop(); }

std::string StartHeapProfile() {
  if (!HaveHeapProfiler()) return "the program does not run with tcmalloc";
  if (IsHeapProfilerRunning()) return "the heap profiler is already running";
  // The heap profiler records every allocation. Its own periodic dumps, if the
  // environment asks for them, go to memprof.NNNN.heap.
  HeapProfilerStart("memprof");
  return {};
}

std::string HeapProfile(std::string* profile) {
  if (!HaveHeapProfiler()) return "the program does not run with tcmalloc";
  char* p = GetHeapProfile();
  if (p == nullptr) return "no heap profile";
  *profile = p;
  std::free(p);
  return {};
}

void StopHeapProfile() {
  if (HaveHeapProfiler()) HeapProfilerStop();
}

std::string WriteHeapReport(int fd) {
  if (MallocExtension_GetStats != nullptr) {
    std::string stats(1 << 20, '\0');
    MallocExtension_GetStats(stats.data(), static_cast<int>(stats.size()));
    stats.resize(std::strlen(stats.c_str()));
    if (!WriteAll(fd, stats)) return ErrorText(errno);
    if (HaveHeapProfiler() && IsHeapProfilerRunning()) {
      if (char* profile = GetHeapProfile(); profile != nullptr) {
        if (std::string err = WriteAndFree(fd, profile); !err.empty()) return err;
      }
    }
    return {};
  }
  // malloc_info writes to a stdio stream: give it its own descriptor, so closing the
  // stream leaves fd open for the caller.
  int copy = ::dup(fd);
  FILE* out = copy < 0 ? nullptr : ::fdopen(copy, "w");
  if (out == nullptr) {
    int err = errno;
    if (copy >= 0) ::close(copy);
    return ErrorText(err);
  }
  bool ok = ::malloc_info(0, out) == 0;
  int err = errno;
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) return ErrorText(err);
  return {};
}

}  // namespace veskar::runtime
