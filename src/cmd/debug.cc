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
// Everything that touches a profiler or a file (a status too, so that it comes after
// a switch asked for before it) runs on the background job thread (runtime/jobs.h),
// handed over once the command has let go of its locks: a loop never waits on the
// disk. The reply is left to come later (message::Buffer::SendLater), and the
// player's output puts it in its place, in order with the rest, once the job has run.
//
// Thread safety: the profilers' state is process-wide; one mutex serialises every job
// that reads or changes it. Only the job thread takes it, never a loop, so a loop
// never waits behind a file being written.

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/admins.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "config/config.h"
#include "has/writer.h"
#include "log/log.h"
#include "message/buffer.h"
#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/profiler.h"
#include "runtime/stacktrace.h"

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

// The reply to words (the command's words, the profile's name first) for profile p,
// into out.
void StartStopStatus(message::Buffer& out, const std::vector<std::string>& words, Profile& p) {
  const std::string name = p.name;
  if (words.size() < 2) {
    if (p.running) {
      out.SendGood(name, " is running.");
    } else {
      out.SendInfo(name, " is stopped.");
    }
    return;
  }
  const std::string& action = words[1];
  if (action == "ON" || action == "RUN" || action == "START") {
    if (p.running) {
      out.SendBad(name, " already running.");
    } else if (!p.start()) {
      out.SendInfo(name, " not started, see log for details.");
    } else {
      p.running = true;
      out.SendInfo(name, " started.");
      VLOG("#DEBUG: {} started", name);
    }
  } else if (action == "OFF" || action == "END" || action == "STOP") {
    if (!p.running) {
      out.SendBad(name, " not running.");
    } else if (!p.stop()) {
      out.SendInfo("Error stopping ", name, ", see log for details.");
    } else {
      p.running = false;
      out.SendInfo(name, " stopped.");
      VLOG("#DEBUG: {} stopped", name);
    }
  } else {
    out.SendBad(name, ", invalid action: ", action);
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

// A reply that the background job gives once it has run (Finish, with its colour).
class Pending final : public has::LaterValue<std::string> {
 public:
  std::optional<std::string> Text() const override { return Value(); }
};

// The work of the sub-command words (a profile's, HEAPDUMP, or none for every
// profile's status) and its reply, as the actor's buffer would hold it. Runs on the
// background job thread.
std::string Work(const std::vector<std::string>& words) {
  message::Buffer out;
  out.OmitLF(true);
  try {
    Profiles& profiles = TheProfiles();
    // Held while a profile file is written, by the job thread only: the jobs run
    // one at a time anyway, and the profilers are never switched from two places.
    std::lock_guard lock(profiles.mu);
    if (words.empty()) {
      for (Profile* p : {&profiles.mem, &profiles.cpu, &profiles.block}) {
        StartStopStatus(out, words, *p);
      }
    } else if (Profile* p = profiles.Find(words.front())) {
      StartStopStatus(out, words, *p);
    } else if (HeapDump()) {
      out.SendInfo("Heap dumped.");
      VLOG("#DEBUG: heap dumped");
    } else {
      out.SendBad("Heap dump not written, see log for details.");
    }
  } catch (...) {
    VLOG("#DEBUG {} failed: {}", words.empty() ? "" : words.front(), runtime::ExceptionMessage());
    out.Clear();
    out.SendBad("#DEBUG failed, see log for details.");
  }
  return std::string(out.Text());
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
    if (!s.Words().empty()) {
      const std::string& word = s.Words().front();
      if (word == "PANIC") {
        VLOG("#DEBUG: panic forced");
        throw std::runtime_error("#DEBUG: panic forced");
      }
      if (word != "HEAPDUMP" && TheProfiles().Find(word) == nullptr) {
        actor.SendBad("Unknown debug sub-command: ", word);
        s.SetOk();
        return;
      }
    }
    // The rest runs on the background job thread once the locks are released; the
    // reply comes in its place when the job has run.
    auto reply = std::make_shared<Pending>();
    actor.SendLater(reply);
    s.AfterUnlock([reply, words = s.Words()]() mutable {
      runtime::SubmitJob(
          [reply = std::move(reply), words = std::move(words)] { reply->Finish(Work(words)); });
    });
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Debug, "#DEBUG");

}  // namespace veskar::cmd
