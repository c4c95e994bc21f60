// #DEBUG: switches the process's profilers on and off, writes a heap dump, or forces
// an abnormal stop of the command. Refused unless Debug.AllowDebug is set and the
// actor, when a player, is an administrator (Debug.Admins); the refusal is the same
// either way.
//
// The profilers themselves are runtime's (runtime/profiler.h): here are the command's
// words, its replies and its log lines. Every file is written in the working
// directory under a fixed name (memprof, cpuprof, blockprof, heapdump), created with
// runtime::CreateFile, which follows no symbolic link; nothing the player types
// reaches a file name.
//
// Thread safety: the profilers' state is process-wide and shared by every task; one
// mutex serialises every #DEBUG that reads or changes it, so two administrators never
// switch the same profiler at the same moment.

#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cmd/admins.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "config/config.h"
#include "log/log.h"
#include "runtime/files.h"
#include "runtime/profiler.h"

namespace veskar::cmd {
namespace {

using runtime::File;

// Creates (or empties) the file name in the working directory, with mode 0660 when
// Server.SetPermissions is set and 0666 (less the umask) otherwise. Logs and returns
// nothing on failure.
std::optional<File> NewFile(const char* name) {
  runtime::CreateFailure failure;
  std::optional<File> f = runtime::CreateFile(name, config::Server.SetPermissions, &failure);
  if (!f) {
    VLOG("#DEBUG cannot {} {}: {}",
         failure.step == runtime::CreateFailure::kMode ? "chmod" : "create", name, failure.reason);
  }
  return f;
}

// Writes all of data to f; logs and returns false on failure.
bool WriteAll(File& f, const char* name, std::string_view data) {
  if (runtime::WriteAll(f.Fd(), data)) return true;
  VLOG("#DEBUG cannot write {}: {}", name, runtime::ErrorText(errno));
  return false;
}

// Closes f; logs and returns false on failure.
bool CloseFile(File& f, const char* name) {
  std::string err = f.Close();
  if (err.empty()) return true;
  VLOG("#DEBUG cannot close {}: {}", name, err);
  return false;
}

// One switchable profiler. start and stop return true on success and log why not.
struct Profile {
  const char* name;
  std::function<bool()> start;
  std::function<bool()> stop;
  bool running = false;
};

bool StartMemProf() {
  if (std::string err = runtime::StartHeapProfile(); !err.empty()) {
    VLOG("#DEBUG cannot start the memory profile: {}", err);
    return false;
  }
  return true;
}

bool StopMemProf() {
  std::optional<File> f = NewFile("memprof");
  if (!f) return false;
  std::string profile;
  if (std::string err = runtime::HeapProfile(&profile); !err.empty()) {
    VLOG("#DEBUG cannot write memprof: {}", err);
    return false;
  }
  if (!WriteAll(*f, "memprof", profile) || !CloseFile(*f, "memprof")) return false;
  runtime::StopHeapProfile();
  return true;
}

bool StartCPUProf() {
  std::optional<File> f = NewFile("cpuprof");
  if (!f) return false;
  if (std::string err = runtime::StartCPUProfile(f->Fd()); !err.empty()) {
    VLOG("#DEBUG cannot start the CPU profile: {}", err);
    return false;
  }
  return CloseFile(*f, "cpuprof");
}

bool StopCPUProf() {
  runtime::StopCPUProfile();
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

// The allocator's report of the whole heap into the file heapdump.
bool HeapDump() {
  std::optional<File> f = NewFile("heapdump");
  if (!f) return false;
  if (std::string err = runtime::WriteHeapReport(f->Fd()); !err.empty()) {
    VLOG("#DEBUG cannot write heapdump: {}", err);
    return false;
  }
  return CloseFile(*f, "heapdump");
}

class Debug final : public Handler {
 public:
  void Process(State& s) const override {
    auto& actor = s.Msg().Actor();
    if (!config::Debug.AllowDebug || !MayAdminister(s.Actor())) {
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
