#include "server/server.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "log/log.h"
#include "text/text.h"

namespace veskar::server {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// One line of the server's log, split into its parts.
struct Line {
  bool long_format;
  std::string message;
};

// What the server program did: its exit status and its log.
struct Outcome {
  int status = -1;        // exit status, -1 when killed
  bool listened = false;  // reached "Accepting connections on: ..."
  // The "Max open files" line of /proc/PID/limits once it listened.
  std::string open_files;
  std::vector<Line> lines;
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const Line& l : lines) out.push_back(l.message);
    return out;
  }
};

// Runs the built server with VESKAR_DIR set to veskar_dir and collects its standard
// error until it ends by itself or starts accepting connections, when it is killed
// (the server runs until it is killed). Every line must have one of the two log shapes.
// With soft_limit above 0 the server starts with that soft limit on open descriptors.
Outcome RunServer(const std::string& veskar_dir, rlim_t soft_limit = 0) {
  Outcome outcome;
  int fds[2];
  if (pipe(fds) != 0) return outcome;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    setenv("VESKAR_DIR", veskar_dir.c_str(), 1);
    if (soft_limit > 0) {
      rlimit limit{};
      getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = soft_limit;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    execl(VESKAR_SERVER_BINARY, VESKAR_SERVER_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    out.append(buf, n);
    if (!outcome.listened && out.find("Accepting connections on: ") != std::string::npos &&
        out.back() == '\n') {
      outcome.listened = true;
      std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
      for (std::string line; std::getline(limits, line);)
        if (line.starts_with("Max open files")) outcome.open_files = line;
      kill(pid, SIGKILL);
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  static const std::regex shape(R"((\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)(\.\d{6} [^ :]+:\d+:)? (.*))");
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, shape)) {
      ADD_FAILURE() << "not a log line: " << line;
      continue;
    }
    outcome.lines.push_back({m[2].matched, m[3].str()});
  }
  return outcome;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veskar_server_testXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The program starts in the long format, reads the file, switches to the short format
// and goes on to listen on the configured address.
TEST_F(ServerTest, StartsWithConfigurationAndListens) {
  std::ofstream(dir_ / "config.vsk") << "Server.Port: 0\nQuota.Window: 30s\n";
  Outcome o = RunServer(dir_.string());
  EXPECT_TRUE(o.listened);
  const std::string file = (dir_ / "config.vsk").string();
  std::vector<std::string> messages = o.Messages();
  ASSERT_GE(messages.size(), 9u);
  messages.resize(9);
  EXPECT_THAT(
      messages,
      ElementsAre("Server started, logging using UTC timezone.",
                  "Found environment variable VESKAR_DIR=" + text::QuoteIfUnsafe(dir_.string()),
                  "Found configuration file: " + text::QuoteIfUnsafe(file),
                  "Loading: " + text::QuoteIfUnsafe(file),
                  "Data Path: " + text::QuoteIfUnsafe(dir_.string()),
                  "Set permissions on player account files: true",
                  "Per IP connection quota is 4 in 30s, reset after no connections for 30s.",
                  "Quota statistics logging disabled.", "Switching to short log format."));
  for (size_t i = 0; i < o.lines.size(); ++i) EXPECT_EQ(o.lines[i].long_format, i < 8) << i;
  EXPECT_THAT(o.lines.back().message,
              ::testing::StartsWith("Accepting connections on: 127.0.0.1:"));
  // The statistics start before the zones load: their first line counts the things
  // before the world is built.
  const std::vector<std::string> all = o.Messages();
  auto first = [&](std::string_view prefix) {
    return std::find_if(all.begin(), all.end(),
                        [&](const std::string& m) { return m.starts_with(prefix); }) -
           all.begin();
  };
  EXPECT_LT(first("U["), first("Stats collection started, frequency: "));
  EXPECT_LT(first("Stats collection started, frequency: "), first("Loading zones"));
  EXPECT_LT(first("Loading zones"), static_cast<std::ptrdiff_t>(all.size()));
}

// The server raises its soft limit on open descriptors to the hard one, so that a
// low default does not refuse connections the system would allow.
TEST_F(ServerTest, RaisesTheDescriptorLimitToTheHardOne) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max <= 64) GTEST_SKIP() << "hard limit too low to lower";
  std::ofstream(dir_ / "config.vsk") << "Server.Port: 0\n";
  Outcome o = RunServer(dir_.string(), 64);
  ASSERT_TRUE(o.listened);
  std::istringstream fields(o.open_files.substr(std::string_view("Max open files").size()));
  std::string soft, hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, hard) << o.open_files;
  EXPECT_NE(soft, "64") << o.open_files;
}

// A listener that cannot be set up ends the process with status 0, a port number out of
// range (which the resolver would wrap around) like an address that does not resolve.
TEST_F(ServerTest, ExitsCleanlyWhenItCannotListen) {
  for (std::string config :
       {"Server.Host: 256.0.0.1\n", "Server.Port: 65537\n", "Server.Port: -1\n"}) {
    std::ofstream(dir_ / "config.vsk") << config;
    Outcome o = RunServer(dir_.string());
    EXPECT_FALSE(o.listened) << config;
    EXPECT_EQ(o.status, 0) << config;
    ASSERT_FALSE(o.lines.empty()) << config;
    EXPECT_THAT(o.lines.back().message, ::testing::StartsWith("Error resolving local address: "))
        << config;
  }
}

TEST_F(ServerTest, NoneRunsOnDefaultsInLongFormat) {
  Outcome o = RunServer("none");
  std::vector<std::string> messages = o.Messages();
  ASSERT_GE(messages.size(), 3u);
  messages.resize(3);
  EXPECT_THAT(messages, ElementsAre("Server started, logging using UTC timezone.",
                                    "Found environment variable VESKAR_DIR=none",
                                    "No configuration file used. Using defaults."));
  for (const Line& l : o.lines) EXPECT_TRUE(l.long_format);
}

// The bundled configuration starts cleanly: every key is known, every value parses
// and nothing warns.
TEST_F(ServerTest, BundledConfigurationStartsCleanly) {
  // A copy, so that the test neither writes into the source tree nor needs port 4001
  // or 4080.
  fs::copy(VESKAR_DATA_DIR, dir_, fs::copy_options::recursive);
  std::string config;
  {
    std::ifstream in(dir_ / "config.vsk");
    config.assign(std::istreambuf_iterator<char>(in), {});
  }
  config = std::regex_replace(config, std::regex("\\n( *)Server.Port: *4001\\n"),
                              "\n$1Server.Port: 0\n");
  config = std::regex_replace(config, std::regex("\\n( *)Server.WebPort: *4080\\n"),
                              "\n$1Server.WebPort:\n");
  ASSERT_EQ(config.find("4080"), std::string::npos);
  std::ofstream(dir_ / "config.vsk") << config;
  Outcome o = RunServer(dir_.string());
  EXPECT_TRUE(o.listened);
  for (const std::string& m : o.Messages()) {
    EXPECT_EQ(m.find("Unknown setting"), std::string::npos) << m;
    EXPECT_EQ(m.find("invalid value"), std::string::npos) << m;
    EXPECT_EQ(m.find("rror"), std::string::npos) << m;
  }
  for (const std::string& m : o.Messages()) {
    EXPECT_EQ(m.find("Warning"), std::string::npos) << m;
  }
}

// The bundled file sets the listener's address to the defaults and greets in colour.
TEST(BundledConfigTest, SettingsAndGreeting) {
  config::ResetDefaults();
  log::SetSink([](std::string_view) {});
  setenv("VESKAR_DIR", VESKAR_DATA_DIR, 1);
  config::Load();
  unsetenv("VESKAR_DIR");
  log::SetSink(nullptr);
  log::SetLongFormat(true);
  EXPECT_EQ(config::Server.Host, "127.0.0.1");
  EXPECT_EQ(config::Server.Port, "4001");
  EXPECT_EQ(config::Server.WebHost, "127.0.0.1");
  EXPECT_EQ(config::Server.WebPort, "4080");
  EXPECT_EQ(config::Server.MaxPlayers, 1024);
  EXPECT_THAT(config::Server.Greeting, ::testing::HasSubstr("Veskar"));
  EXPECT_THAT(config::Server.Greeting, ::testing::HasSubstr("\x1b[32m"));
  EXPECT_FALSE(std::regex_search(config::Server.Greeting, std::regex(R"(\[[A-Z]+\])")))
      << "unconverted markup";
  config::ResetDefaults();
}

}  // namespace
}  // namespace veskar::server
