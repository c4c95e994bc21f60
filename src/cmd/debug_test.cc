#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cmd/admin_test.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "runtime/jobs.h"

namespace veskar::cmd {
namespace {

namespace fs = std::filesystem;

using admin_test::Red;
using admin_test::Reply;
using test_world::kPrompt;

std::string Green(std::string_view s) { return Reply("\x1b[32m", s); }
std::string Yellow(std::string_view s) { return Reply("\x1b[33m", s); }

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An administrator alone in a room, with #DEBUG allowed, working in a fresh
// directory; the log is kept.
class DebugTest : public admin_test::AdminTest {
 protected:
  DebugTest() {
    config::Debug.AllowDebug = true;
    dir_ = fs::temp_directory_path() / ("veskar_debug_test." + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    has::Inventory& inv = has::FindInventory(room_);
    inv.Add(admin_);
    inv.Enable(admin_);
  }
  ~DebugTest() override {
    has::Inventory& inv = has::FindInventory(room_);
    inv.Disable(admin_);
    inv.Remove(admin_);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  fs::path dir_, old_;
  has::ThingPtr room_ =
      attr::NewThing(attr::NewName("Room"), attr::NewInventory(), attr::NewExits());
};

// Without Debug.AllowDebug, and for a player who is not an administrator, every form
// is refused alike and nothing is written.
TEST_F(DebugTest, RefusedUnlessAllowed) {
  const std::string refusal =
      Red("#DEBUG command is not available. Server not running with configuration option "
          "Debug.AllowDebug=true");
  for (bool allowed : {false, true}) {
    config::Debug.AllowDebug = allowed;
    SetAdmins(AdminsFor(allowed));
    for (const char* line :
         {"#DEBUG", "#debug cpuprof on", "#DEBUG HEAPDUMP", "#DEBUG PANIC", "#DEBUG x"}) {
      EXPECT_EQ(Run(line), refusal) << line << " allowed " << allowed;
    }
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

// Replies that need no profiler: status, unknown words and actions, and the block
// profile, which this platform cannot record.
TEST_F(DebugTest, StatusAndBadWords) {
  struct Case {
    const char* line;
    std::string reply;
  };
  const Case cases[] = {
      {"#DEBUG",
       "\x1b[33mMemory profile is stopped.\n\x1b[33mCPU profile is stopped.\n"
       "\x1b[33mBlock profile is stopped.\n" +
           std::string(kPrompt)},
      {"#DEBUG memprof", Yellow("Memory profile is stopped.")},
      {"#DEBUG MEMPROF FOO", Red("Memory profile, invalid action: FOO")},
      {"#DEBUG CPUPROF OFF", Red("CPU profile not running.")},
      {"#DEBUG BLOCKPROF ON", Yellow("Block profile not started, see log for details.")},
      {"#DEBUG BLOCKPROF", Yellow("Block profile is stopped.")},
      {"#DEBUG ../etc", Red("Unknown debug sub-command: ../ETC")},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.reply) << c.line;
  EXPECT_NE(log_.find("#DEBUG cannot start the block profile"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir_));
}

// The CPU profile starts once, reports running, and on stop completes its file, which
// has mode 0660 when permissions are set.
TEST_F(DebugTest, CPUProfileOnAndOff) {
  config::Server.SetPermissions = true;
  EXPECT_EQ(Run("#DEBUG CPUPROF ON"), Yellow("CPU profile started."));
  EXPECT_EQ(Run("#DEBUG CPUPROF RUN"), Red("CPU profile already running."));
  EXPECT_EQ(Run("#DEBUG CPUPROF"), Green("CPU profile is running."));
  EXPECT_EQ(Run("#DEBUG CPUPROF STOP"), Yellow("CPU profile stopped."));
  EXPECT_EQ(Run("#DEBUG CPUPROF"), Yellow("CPU profile is stopped."));
  EXPECT_NE(log_.find("#DEBUG: CPU profile started"), std::string::npos);
  EXPECT_NE(log_.find("#DEBUG: CPU profile stopped"), std::string::npos);
  ASSERT_TRUE(fs::exists(dir_ / "cpuprof"));
  EXPECT_GT(fs::file_size(dir_ / "cpuprof"), 0u);
  EXPECT_EQ(fs::status(dir_ / "cpuprof").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write);
}

// A file that cannot be created is logged and reported, and the profile stays off. A
// symbolic link planted under the file's name is not followed.
TEST_F(DebugTest, FileErrors) {
  fs::create_directory(dir_ / "cpuprof");
  { std::ofstream(dir_ / "victim") << "keep"; }
  fs::create_symlink(dir_ / "victim", dir_ / "heapdump");
  EXPECT_EQ(Run("#DEBUG CPUPROF START"), Yellow("CPU profile not started, see log for details."));
  EXPECT_EQ(Run("#DEBUG CPUPROF"), Yellow("CPU profile is stopped."));
  EXPECT_EQ(Run("#DEBUG HEAPDUMP"), Red("Heap dump not written, see log for details."));
  EXPECT_NE(log_.find("#DEBUG cannot create cpuprof: "), std::string::npos);
  EXPECT_NE(log_.find("#DEBUG cannot create heapdump: Too many levels of symbolic links"),
            std::string::npos);
  EXPECT_EQ(Slurp(dir_ / "victim"), "keep");
}

// The heap dump writes the allocator's report.
TEST_F(DebugTest, HeapDump) {
  EXPECT_EQ(Run("#DEBUG HEAPDUMP"), Yellow("Heap dumped."));
  EXPECT_NE(log_.find("#DEBUG: heap dumped"), std::string::npos);
  EXPECT_FALSE(Slurp(dir_ / "heapdump").empty());
}

// The memory profile records while on and writes memprof when stopped, where the
// program runs with tcmalloc; elsewhere it refuses to start.
TEST_F(DebugTest, MemoryProfile) {
#ifdef VESKAR_TEST_TCMALLOC
  EXPECT_EQ(Run("#DEBUG MEMPROF ON"), Yellow("Memory profile started."));
  auto kept = std::make_unique<std::vector<int>>(1000);
  EXPECT_EQ(Run("#DEBUG MEMPROF"), Green("Memory profile is running."));
  EXPECT_EQ(Run("#DEBUG MEMPROF OFF"), Yellow("Memory profile stopped."));
  EXPECT_NE(Slurp(dir_ / "memprof").find("heap profile"), std::string::npos);
#else
  EXPECT_EQ(Run("#DEBUG MEMPROF ON"), Yellow("Memory profile not started, see log for details."));
  EXPECT_NE(log_.find("does not run with tcmalloc"), std::string::npos);
#endif
  EXPECT_EQ(Run("#DEBUG MEMPROF"), Yellow("Memory profile is stopped."));
}

// The files are written on the background job thread, not by the command: the
// command is over before its file is begun. Each reply keeps its place in the
// player's output until its job has run, and then has the bytes it always had, in
// the order the commands were typed.
TEST_F(DebugTest, FilesAreWrittenOffTheCommandsThread) {
  std::vector<bool> dumped_on_job_thread;
  log::SetSink([&](std::string_view line) {
    if (line.find("#DEBUG: heap dumped") != std::string_view::npos) {
      dumped_on_job_thread.push_back(runtime::InJobThread());
    }
  });
  std::promise<void> gate;
  runtime::SubmitJob([open = gate.get_future().share()] { open.wait(); });
  Parse(admin_, "#DEBUG CPUPROF ON");
  Parse(admin_, "#DEBUG HEAPDUMP");
  Parse(admin_, "#DEBUG CPUPROF OFF");
  Parse(admin_, "#DEBUG CPUPROF");
  EXPECT_FALSE(fs::exists(dir_ / "heapdump"));
  EXPECT_FALSE(fs::exists(dir_ / "cpuprof"));
  gate.set_value();
  runtime::WaitJobsForTesting();
  EXPECT_EQ(out_->Take(), (std::vector<std::string>{
                              Yellow("CPU profile started."), Yellow("Heap dumped."),
                              Yellow("CPU profile stopped."), Yellow("CPU profile is stopped.")}));
  EXPECT_EQ(dumped_on_job_thread, std::vector<bool>{true});
  EXPECT_FALSE(Slurp(dir_ / "heapdump").empty());
  EXPECT_TRUE(fs::exists(dir_ / "cpuprof"));
}

// A reply that is still to come takes its place among the actor's other messages of
// the same command (a nested #DEBUG), with the line feeds it would have had.
TEST_F(DebugTest, ReplyInItsPlace) {
  AddHandler(
      [](State& s) {
        s.Msg().Actor().SendGood("Before.");
        s.ScriptActor("#DEBUG", "HEAPDUMP");
        s.Msg().Actor().SendGood("After.");
      },
      {"TDEBUGWRAP"});
  EXPECT_EQ(Run("tdebugwrap"),
            "\x1b[32mBefore.\n\x1b[33mHeap dumped.\n\x1b[32mAfter.\n" + std::string(kPrompt));
}

// PANIC stops the command abnormally; the caller sees the fault.
TEST_F(DebugTest, Panic) {
  try {
    Parse(admin_, "#DEBUG PANIC");
    ADD_FAILURE() << "no panic";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "#DEBUG: panic forced");
  }
  EXPECT_NE(log_.find("#DEBUG: panic forced"), std::string::npos);
  // The locks were released: the next command runs.
  out_->Take();
  EXPECT_EQ(Run("#DEBUG CPUPROF"), Yellow("CPU profile is stopped."));
}

}  // namespace
}  // namespace veskar::cmd
