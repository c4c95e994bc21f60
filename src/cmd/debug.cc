// #DEBUG: switches the process's profilers on and off, writes a heap dump, or forces
// an abnormal stop of the command. Refused unless Debug.AllowDebug is set.
//
// The CPU profile is gperftools' CPU profiler. The memory profile and the heap dump
// use gperftools' heap profiler and tcmalloc's statistics, found at run time: they
// exist only when the program runs with tcmalloc (linked in, or preloaded with
// LD_PRELOAD=libtcmalloc.so.4), which sanitizer builds never do. Without tcmalloc the
// memory profile refuses to start, and the heap dump writes the C library
// allocator's own report (malloc_info) instead. No blocking profiler exists for this
// platform, so the block profile refuses to start; each refusal says why in the log.
//
// Every file is written in the working directory under a fixed name (memprof,
// cpuprof, blockprof, heapdump); nothing the player types reaches a file name.
//
// Thread safety: the profilers' state is process-wide and shared by every task; one
// mutex serialises every #DEBUG that reads or changes it, so two administrators never
// switch the same profiler at the same moment.

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gperftools/profiler.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "cmd/registry.h"
#include "cmd/state.h"
#include "config/config.h"
#include "log/log.h"

// gperftools' heap profiler and tcmalloc's statistics, present only when the program
// runs with tcmalloc: weak, so they are null otherwise.
extern "C" {
void HeapProfilerStart(const char* prefix) __attribute__((weak));
void HeapProfilerStop() __attribute__((weak));
int IsHeapProfilerRunning() __attribute__((weak));
char* GetHeapProfile() __attribute__((weak));
void MallocExtension_GetStats(char* buffer, int buffer_length) __attribute__((weak));
}

namespace veskar::cmd {
namespace {

// An open file descriptor, closed when it goes.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  File(File&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Fd() const { return fd_; }
  // Closes the file now; returns the error text, or empty on success.
  std::string Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::string() : std::strerror(errno);
  }

 private:
  int fd_;
};

// Creates (or truncates) the file name in the working directory, open for reading
// and writing, with mode 0660 when Server.SetPermissions is set and 0666 (less the
// umask) otherwise. Logs and returns nothing on failure.
std::optional<File> NewFile(const char* name) {
  int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    VLOG("#DEBUG cannot create {}: {}", name, std::strerror(errno));
    return std::nullopt;
  }
  File f(fd);
  if (config::Server.SetPermissions && ::fchmod(fd, 0660) != 0) {
    VLOG("#DEBUG cannot chmod {}: {}", name, std::strerror(errno));
    return std::nullopt;
  }
  return f;
}

// Writes all of data to f; logs and returns false on failure.
bool WriteAll(File& f, const char* name, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(f.Fd(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      VLOG("#DEBUG cannot write {}: {}", name, std::strerror(n < 0 ? errno : EIO));
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Closes f; logs and returns false on failure.
bool CloseFile(File& f, const char* name) {
  std::string err = f.Close();
  if (err.empty()) return true;
  VLOG("#DEBUG cannot close {}: {}", name, err);
  return false;
}

bool HaveHeapProfiler() {
  return HeapProfilerStart != nullptr && HeapProfilerStop != nullptr && GetHeapProfile != nullptr &&
         IsHeapProfilerRunning != nullptr;
}

// One switchable profiler. start and stop return true on success and log why not.
struct Profile {
  const char* name;
  std::function<bool()> start;
  std::function<bool()> stop;
  bool running = false;
};

bool StartMemProf() {
  if (!HaveHeapProfiler()) {
    VLOG("#DEBUG cannot start the memory profile: the program does not run with tcmalloc");
    return false;
  }
  if (IsHeapProfilerRunning()) {
    VLOG("#DEBUG cannot start the memory profile: the heap profiler is already running");
    return false;
  }
  // The heap profiler records every allocation. Its own periodic dumps, if the
  // environment asks for them, go to memprof.NNNN.heap.
  HeapProfilerStart("memprof");
  return true;
}

bool StopMemProf() {
  std::optional<File> f = NewFile("memprof");
  if (!f) return false;
  char* profile = GetHeapProfile();
  if (profile == nullptr) {
    VLOG("#DEBUG cannot write memprof: no heap profile");
    return false;
  }
  bool ok = WriteAll(*f, "memprof", profile);
  std::free(profile);
  if (!ok || !CloseFile(*f, "memprof")) return false;
  HeapProfilerStop();
  return true;
}

bool StartCPUProf() {
  // The profiler opens the file by name itself; creating it first gives it its mode
  // (truncating keeps the mode) and reports a file error the usual way.
  std::optional<File> f = NewFile("cpuprof");
  if (!f || !CloseFile(*f, "cpuprof")) return false;
  if (ProfilerStart("cpuprof") == 0) {
    VLOG("#DEBUG cannot start the CPU profile (already running from the environment?)");
    return false;
  }
  return true;
}

bool StopCPUProf() {
  ProfilerStop();
  return true;
}

bool StartBlockProf() {
  VLOG("#DEBUG cannot start the block profile: no blocking profiler on this platform");
  return false;
}

// Never reached: the block profile never starts.
bool StopBlockProf() { return false; }

// The profiles by sub-command word, and the mutex that guards their running flags.
struct Profiles {
  std::mutex mu;
  Profile mem{"Memory profile", StartMemProf, StopMemProf};
  Profile cpu{"CPU profile", StartCPUProf, StopCPUProf};
  Profile block{"Block profile", StartBlockProf, StopBlockProf};

  Profile* Find(std::string_view word) {
    if (word == "MEMPROF") return &mem;
    if (word == "CPUPROF") return &cpu;
    if (word == "BLOCKPROF") return &block;
    return nullptr;
  }
};

Profiles& TheProfiles() {
  static Profiles* p = new Profiles;  // lives for the process, never destroyed
  return *p;
}

void StartStopStatus(State& s, Profile& p) {
  auto& actor = s.Msg().Actor();
  const std::string name = p.name;
  if (s.Words().size() < 2) {
    if (p.running) {
      actor.SendGood(name, " is running.");
    } else {
      actor.SendInfo(name, " is stopped.");
    }
    return;
  }
  const std::string& action = s.Words()[1];
  if (action == "ON" || action == "RUN" || action == "START") {
    if (p.running) {
      actor.SendBad(name, " already running.");
    } else if (!p.start()) {
      actor.SendInfo(name, " not started, see log for details.");
    } else {
      p.running = true;
      actor.SendInfo(name, " started.");
      VLOG("#DEBUG: {} started", name);
    }
  } else if (action == "OFF" || action == "END" || action == "STOP") {
    if (!p.running) {
      actor.SendBad(name, " not running.");
    } else if (!p.stop()) {
      actor.SendInfo("Error stopping ", name, ", see log for details.");
    } else {
      p.running = false;
      actor.SendInfo(name, " stopped.");
      VLOG("#DEBUG: {} stopped", name);
    }
  } else {
    actor.SendBad(name, ", invalid action: ", action);
  }
}

// The allocator's report of the whole heap: tcmalloc's statistics (and the live
// allocations, when the heap profiler is recording), or the C library's malloc_info.
bool HeapDump() {
  std::optional<File> f = NewFile("heapdump");
  if (!f) return false;
  if (MallocExtension_GetStats != nullptr) {
    std::string stats(1 << 20, '\0');
    MallocExtension_GetStats(stats.data(), static_cast<int>(stats.size()));
    stats.resize(std::strlen(stats.c_str()));
    if (!WriteAll(*f, "heapdump", stats)) return false;
    if (HaveHeapProfiler() && IsHeapProfilerRunning()) {
      char* profile = GetHeapProfile();
      bool ok = profile == nullptr || WriteAll(*f, "heapdump", profile);
      std::free(profile);
      if (!ok) return false;
    }
    return CloseFile(*f, "heapdump");
  }
  int fd = ::dup(f->Fd());
  FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "w");
  if (out == nullptr) {
    VLOG("#DEBUG cannot write heapdump: {}", std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  bool ok = ::malloc_info(0, out) == 0;
  int err = errno;
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) {
    VLOG("#DEBUG cannot write heapdump: {}", std::strerror(err));
    return false;
  }
  return CloseFile(*f, "heapdump");
}

class Debug final : public Handler {
 public:
  void Process(State& s) const override {
    auto& actor = s.Msg().Actor();
    if (!config::Debug.AllowDebug) {
      actor.SendBad(
          "#DEBUG command is not available. Server not running with configuration option "
          "Debug.AllowDebug=true");
      return;
    }
    Profiles& profiles = TheProfiles();
    // Held while a profile file is written: a short wait for another administrator
    // is better than two of them switching one profiler at once.
    std::lock_guard lock(profiles.mu);
    if (s.Words().empty()) {
      for (Profile* p : {&profiles.mem, &profiles.cpu, &profiles.block}) StartStopStatus(s, *p);
      s.SetOk();
      return;
    }
    const std::string& word = s.Words().front();
    if (Profile* p = profiles.Find(word)) {
      StartStopStatus(s, *p);
    } else if (word == "PANIC") {
      VLOG("#DEBUG: panic forced");
      throw std::runtime_error("#DEBUG: panic forced");
    } else if (word == "HEAPDUMP") {
      if (HeapDump()) {
        actor.SendInfo("Heap dumped.");
        VLOG("#DEBUG: heap dumped");
      } else {
        actor.SendBad("Heap dump not written, see log for details.");
      }
    } else {
      actor.SendBad("Unknown debug sub-command: ", word);
    }
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Debug, "#DEBUG");

}  // namespace veskar::cmd
