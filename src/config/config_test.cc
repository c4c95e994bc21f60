#include "config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/log.h"
#include "text/text.h"

namespace veskar::config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using text::Quote;
using text::QuoteIfUnsafe;

// Runs each test in a fresh temporary tree with VESKAR_DIR unset, every setting at its
// default, and the log captured message by message.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veskar_config_testXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    old_cwd_ = fs::current_path();
    fs::create_directories(root_ / "work");
    fs::current_path(root_ / "work");
    unsetenv("VESKAR_DIR");
    ResetDefaults();
    log::SetLongFormat(true);
    log::SetSink([this](std::string_view line) {
      static const std::regex shape(
          R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d(\.\d{6} [^ :]+:\d+:)? ([^]*)\n)");
      std::match_results<std::string_view::const_iterator> m;
      ASSERT_TRUE(std::regex_match(line.begin(), line.end(), m, shape)) << line;
      long_.push_back(m[1].matched);
      messages_.push_back(m[2].str());
    });
  }
  void TearDown() override {
    log::SetSink(nullptr);
    log::SetLongFormat(true);
    ResetDefaults();
    unsetenv("VESKAR_DIR");
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }

  // Writes content to root_/rel, making its directories.
  std::string Put(const std::string& rel, const std::string& content) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
    return p.string();
  }
  // Writes root_/game/config.vsk and loads it.
  void LoadConfig(const std::string& content) {
    Put("game/config.vsk", content);
    setenv("VESKAR_DIR", (root_ / "game").c_str(), 1);
    Load();
  }
  bool Logged(const std::string& message) const {
    return std::find(messages_.begin(), messages_.end(), message) != messages_.end();
  }
  std::string Dir(const std::string& rel) const { return (root_ / rel).string(); }

  fs::path root_;
  fs::path old_cwd_;
  std::vector<std::string> messages_;
  std::vector<bool> long_;  // whether each line was in the long format
};

// A complete successful start: every line in order, the format switched after the
// last long line, and the data directory taken from the file's location.
TEST_F(ConfigTest, LoadsFileAndLogsEachStep) {
  std::string file = Put("game/config.vsk", "Server.Port: 4002\n");
  setenv("VESKAR_DIR", Dir("game").c_str(), 1);
  Load();
  EXPECT_THAT(
      messages_,
      ElementsAre("Found environment variable VESKAR_DIR=" + QuoteIfUnsafe(Dir("game")),
                  "Found configuration file: " + QuoteIfUnsafe(file),
                  "Loading: " + QuoteIfUnsafe(file), "Data Path: " + QuoteIfUnsafe(Dir("game")),
                  "Set permissions on player account files: true",
                  "IP connection quotas are disabled.", "Switching to short log format."));
  EXPECT_THAT(long_, ElementsAre(true, true, true, true, true, true, false));
  EXPECT_FALSE(log::LongFormat());
  EXPECT_EQ(Server.Port, "4002");
  EXPECT_EQ(Server.DataDir, Dir("game"));
  EXPECT_TRUE(Server.SetPermissions);
  EXPECT_FALSE(fs::exists(root_ / "game" / "check.tmp"));
}

// How VESKAR_DIR leads to the file. The working directory is root/work, so the default
// data directory is root/data.
TEST_F(ConfigTest, VeskarDirRules) {
  struct Case {
    const char* name;
    std::function<void()> env;  // sets VESKAR_DIR, or leaves it unset
    std::string expect;         // file that is read, relative to root
  };
  auto set = [](std::string v) { return [v] { setenv("VESKAR_DIR", v.c_str(), 1); }; };
  const std::string r = root_.string();
  const std::vector<Case> cases = {
      {"unset", [] {}, "data/config.vsk"},
      {"empty", set(""), "data/config.vsk"},
      {"directory", set(r + "/game"), "game/config.vsk"},
      {"directory with slash", set(r + "/game/"), "game/config.vsk"},
      {"relative directory", set("../game"), "game/config.vsk"},
      {"./none is a directory", set("./none"), "work/none/config.vsk"},
      {".vsk file", set(r + "/game/test.vsk"), "game/test.vsk"},
      {"bare .vsk name in default dir", set("test.vsk"), "data/test.vsk"},
      {".VSK is a directory", set(r + "/game/test.VSK"), "game/test.VSK/config.vsk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    ResetDefaults();
    log::SetLongFormat(true);
    unsetenv("VESKAR_DIR");
    std::string file = Put(c.expect, "");
    c.env();
    Load();
    EXPECT_TRUE(Logged("Found configuration file: " + QuoteIfUnsafe(file)))
        << ::testing::PrintToString(messages_);
    EXPECT_EQ(Server.DataDir, fs::path(file).parent_path().string());
    fs::remove(file);
  }
}

// NONE switches the file off in any case, and nothing is read even if a default file
// exists; the log stays long.
TEST_F(ConfigTest, NoneMeansBuiltInDefaults) {
  Put("data/config.vsk", "Server.Port: 1\n");
  for (const char* value : {"NONE", "none", "NoNe"}) {
    messages_.clear();
    setenv("VESKAR_DIR", value, 1);
    Load();
    EXPECT_THAT(messages_,
                ElementsAre("Found environment variable VESKAR_DIR=" + QuoteIfUnsafe(value),
                            "No configuration file used. Using defaults."));
    EXPECT_EQ(Server.Port, "4001");
    EXPECT_EQ(Server.DataDir, ".");
    EXPECT_TRUE(log::LongFormat());
  }
}

TEST_F(ConfigTest, MissingFileIsReportedAndDefaultsKept) {
  Load();  // unset: root/data/config.vsk does not exist
  EXPECT_THAT(messages_,
              ElementsAre("Configuration file error: open " +
                          QuoteIfUnsafe(Dir("data/config.vsk")) + ": No such file or directory"));
  setenv("VESKAR_DIR", Dir("nowhere/x.vsk").c_str(), 1);
  Load();
  EXPECT_EQ(messages_.back(), "Configuration file error: open " +
                                  QuoteIfUnsafe(Dir("nowhere/x.vsk")) +
                                  ": No such file or directory");
  // A ".vsk" name that is in fact a directory holds no configuration.
  fs::create_directories(root_ / "odd.vsk");
  setenv("VESKAR_DIR", Dir("odd.vsk").c_str(), 1);
  Load();
  EXPECT_EQ(messages_.back(),
            "Configuration file error: read " + QuoteIfUnsafe(Dir("odd.vsk")) + ": Is a directory");
  EXPECT_EQ(Server.DataDir, ".");
  EXPECT_TRUE(log::LongFormat());
}

// Every key of the table reaches its setting through its decoder; names are
// case-insensitive.
TEST_F(ConfigTest, EveryKeySetsItsSetting) {
  LoadConfig(
      "Server.Host:   0.0.0.0  \n"
      "SERVER.PORT: telnet\n"
      "server.idletimeout: 1h 30m\n"
      "Server.MaxPlayers: 7\n"
      "Server.LogClient: true\n"
      "Server.WebHost: ::1\n"
      "Server.WebPort: 4080\n"
      "Server.WebOrigins: https://play.example.org  http://10.0.0.5:8080 https://[::1]:4443\n"
      "Server.WebTLS: true\n"
      "Server.TLSPort: 4443\n"
      "Server.TLSCert: tls/chain.pem\n"
      "Server.TLSKey: tls/key.pem\n"
      "Quota.Window: 1m\n"
      "Quota.Timeout: 1500ms\n"
      "Quota.Stats: 400ms\n"
      "Stats.Rate: 5s\n"
      "Stats.GC: T\n"
      "Inventory.CrowdSize: 3\n"
      "Login.AccountLength: 11\n"
      "Login.PasswordLength: 12\n"
      "Login.SaltLength: -5\n"
      "Login.HidePassword: true\n"
      "Login.PasswordHash: Argon2id\n"
      "Login.Argon2Memory: 65536\n"
      "Login.Argon2Time: 3\n"
      "Login.FailureLimit: 5\n"
      "Login.FailureWindow: 15m\n"
      "Debug.Admins: Ann's Account ID : bob@example.org:\n"
      "Debug.LongLog: 1\n"
      "Debug.Panic:\n"
      "Debug.AllowDump: True\n"
      "Debug.AllowDebug: TRUE\n"
      "Debug.Events: t\n"
      "Debug.Things: true\n");
  EXPECT_EQ(Server.Host, "0.0.0.0");
  EXPECT_EQ(Server.Port, "telnet");
  EXPECT_EQ(Server.IdleTimeout, 90min);
  EXPECT_EQ(Server.MaxPlayers, 7);
  EXPECT_TRUE(Server.LogClient);
  EXPECT_EQ(Server.WebHost, "::1");
  EXPECT_EQ(Server.WebPort, "4080");
  EXPECT_EQ(Server.WebOrigins,
            (std::vector<std::string>{"https://play.example.org", "http://10.0.0.5:8080",
                                      "https://[::1]:4443"}));
  EXPECT_TRUE(Server.WebTLS);
  EXPECT_EQ(Server.TLSPort, "4443");
  EXPECT_EQ(Server.TLSCert, "tls/chain.pem");
  EXPECT_EQ(Server.TLSKey, "tls/key.pem");
  EXPECT_EQ(Quota.Window, 1min);
  EXPECT_EQ(Quota.Timeout, 2s);  // rounded to whole seconds
  EXPECT_EQ(Quota.Stats, 0s);
  EXPECT_EQ(Stats.Rate, 5s);
  EXPECT_TRUE(Stats.GC);
  EXPECT_EQ(Inventory.CrowdSize, 3);
  EXPECT_EQ(Login.AccountLength, 11);
  EXPECT_EQ(Login.PasswordLength, 12);
  EXPECT_EQ(Login.SaltLength, -5);
  EXPECT_TRUE(Login.HidePassword);
  EXPECT_EQ(Login.PasswordHash, HashKind::kArgon2id);
  EXPECT_EQ(Login.Argon2Memory, 65536);
  EXPECT_EQ(Login.Argon2Time, 3);
  EXPECT_EQ(Login.FailureLimit, 5);
  EXPECT_EQ(Login.FailureWindow, 15min);
  // Account IDs keep their case and inner blanks; the list is ":"-separated.
  EXPECT_EQ(Debug.Admins, (std::vector<std::string>{"Ann's Account ID", "bob@example.org"}));
  EXPECT_TRUE(Debug.LongLog);
  EXPECT_TRUE(Debug.Panic);  // an empty boolean is true
  EXPECT_TRUE(Debug.AllowDump);
  EXPECT_TRUE(Debug.AllowDebug);
  EXPECT_TRUE(Debug.Events);
  EXPECT_TRUE(Debug.Things);
  EXPECT_FALSE(Logged("Switching to short log format."));
  EXPECT_TRUE(log::LongFormat());
  for (const auto& m : messages_) EXPECT_EQ(m.find("Unknown setting"), std::string::npos) << m;
}

// A password hash that is neither kind is logged and stores SHA-512, as by default.
TEST_F(ConfigTest, UnknownPasswordHashIsSha512) {
  LoadConfig("Login.PasswordHash: bcrypt\n");
  EXPECT_EQ(Login.PasswordHash, HashKind::kSha512);
  EXPECT_TRUE(Logged("Unknown password hash \"bcrypt\", using sha512."));
  LoadConfig("Login.PasswordHash: SHA512\n");
  EXPECT_EQ(Login.PasswordHash, HashKind::kSha512);
}

// A value the decoder rejects replaces the default with the decoder's fallback.
TEST_F(ConfigTest, BadValuesUseDecoderFallback) {
  LoadConfig(
      "Server.MaxPlayers: many\n"
      "Stats.Rate: soon\n"
      "Stats.GC: yes\n");
  EXPECT_EQ(Server.MaxPlayers, 0);
  EXPECT_EQ(Stats.Rate, 0s);
  EXPECT_FALSE(Stats.GC);
  EXPECT_TRUE(Logged("Integer field has invalid value \"many\", using default: 0"));
  EXPECT_TRUE(Logged("Duration field has invalid value \"soon\", using default: 0s"));
  EXPECT_TRUE(Logged("Boolean field has invalid value \"yes\", using default: false"));
}

// A negative player count cannot size the pools: it becomes 0 with a clear line.
TEST_F(ConfigTest, NegativeMaxPlayersBecomesZero) {
  LoadConfig("Server.MaxPlayers: -3\n");
  EXPECT_EQ(Server.MaxPlayers, 0);
  EXPECT_TRUE(Logged("Server.MaxPlayers is negative (-3), using 0: no players will be admitted."));
}

// A salt length so large that no account could be created is capped, with a line
// that says so; a sound one is kept as it is and says nothing.
TEST_F(ConfigTest, AbsurdSaltLengthIsCapped) {
  struct Case {
    const char* value;
    int64_t length;
    const char* logged;  // null for none
  };
  const Case cases[] = {
      {"100000000000", 1024, "Login.SaltLength is too large (100000000000), using 1024."},
      {"1025", 1024, "Login.SaltLength is too large (1025), using 1024."},
      {"1024", 1024, nullptr},
      {"64", 64, nullptr},
  };
  for (const Case& c : cases) {
    messages_.clear();
    LoadConfig(std::string("Login.SaltLength: ") + c.value + "\n");
    EXPECT_EQ(Login.SaltLength, c.length) << c.value;
    auto capped = std::find_if(messages_.begin(), messages_.end(), [](const std::string& m) {
      return m.starts_with("Login.SaltLength");
    });
    if (c.logged == nullptr) {
      EXPECT_EQ(capped, messages_.end()) << *capped;
    } else {
      EXPECT_TRUE(Logged(c.logged)) << c.value;
    }
  }
}

TEST_F(ConfigTest, UnknownKeysAreEachReportedOnceAndIgnored) {
  LoadConfig(
      "Server.Hots: 10.0.0.1\n"
      "Colour: blue  green\n"
      "Server.Port: 4005\n");
  std::multiset<std::string> unknown;
  for (const auto& m : messages_) {
    if (m.rfind("Unknown setting ", 0) == 0) unknown.insert(m);
  }
  EXPECT_THAT(unknown, ElementsAre("Unknown setting COLOUR: blue  green",
                                   "Unknown setting SERVER.HOTS: 10.0.0.1"));
  EXPECT_EQ(Server.Host, "127.0.0.1");
  EXPECT_EQ(Server.Port, "4005");
}

// Values from the environment and the file are logged quoted: a line feed or an escape
// byte in them can neither forge a log line nor reach the terminal.
TEST_F(ConfigTest, OutsideValuesAreLoggedQuoted) {
  const std::string forged = "\n2026/01/01 00:00:00 forged\x1b[2J";
  fs::create_directories(root_ / ("odd" + forged));
  Put("odd" + forged + "/config.vsk", "Colour\x1b[31m: red\x1b[0m\r" + forged.substr(1) + "\n");
  setenv("VESKAR_DIR", Dir("odd" + forged).c_str(), 1);
  Load();
  for (const auto& m : messages_) {
    EXPECT_EQ(m.find_first_of("\n\r\x1b"), std::string::npos) << Quote(m);
  }
  const std::string dir = Dir("odd" + forged);
  EXPECT_TRUE(Logged("Found environment variable VESKAR_DIR=" + QuoteIfUnsafe(dir)));
  EXPECT_TRUE(Logged("Loading: " + QuoteIfUnsafe(dir + "/config.vsk")));
  EXPECT_TRUE(Logged("Unknown setting " + QuoteIfUnsafe("COLOUR\x1b[31M") + ": " +
                     QuoteIfUnsafe("red\x1b[0m\r" + forged.substr(1))));
  // An error names the path quoted as well.
  setenv("VESKAR_DIR", (dir + "/missing.vsk").c_str(), 1);
  Load();
  EXPECT_EQ(messages_.back(), "Configuration file error: open " +
                                  QuoteIfUnsafe(dir + "/missing.vsk") +
                                  ": No such file or directory");
}

// The greeting may be a field, the free text, or both joined by a line break; it is
// unfolded and its colour markup converted.
TEST_F(ConfigTest, GreetingFromFieldAndFreeText) {
  struct Case {
    std::string file;
    std::string greeting;
  };
  const std::vector<Case> cases = {
      {"Server.Greeting: [GREEN]Hello\n  there[RESET]\n", "\x1b[32mHello there\x1b[0m"},
      {"Server.Port: 4001\n\n[RED]Welcome\nto Veskar\n\n  Enjoy!\n",
       "\x1b[31mWelcome to Veskar\n\n  Enjoy!"},
      {"Server.Greeting: [GREEN]Hello\n\nWelcome\n", "\x1b[32mHello Welcome"},
      // An empty field still contributes its line break before the free text.
      {"Server.Greeting:\n\nWelcome\n", "\nWelcome"},
      // Only the first record counts.
      {"Server.Greeting: one\n%%\nServer.Greeting: two\nServer.Port: 9\n", "one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ResetDefaults();
    LoadConfig(c.file);
    EXPECT_EQ(Server.Greeting, c.greeting);
    EXPECT_EQ(Server.Port, "4001");
  }
}

// A file without records (empty or only comments) is a file without settings: the
// data directory and the checks still follow from it.
TEST_F(ConfigTest, FileWithoutRecordsHasNoSettings) {
  for (const char* content : {"", "// only a comment\n%%\n"}) {
    messages_.clear();
    LoadConfig(content);
    EXPECT_EQ(Server.DataDir, Dir("game"));
    EXPECT_TRUE(Logged("Data Path: " + QuoteIfUnsafe(Dir("game"))));
    EXPECT_EQ(messages_.back(), "Switching to short log format.");
    log::SetLongFormat(true);
  }
}

TEST_F(ConfigTest, QuotaLines) {
  struct Case {
    std::string settings;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {"IP connection quotas are disabled."}},
      {"Quota.Stats: 10s\nQuota.Timeout: 5s\n", {"IP connection quotas are disabled."}},
      {"Quota.Window: 30s\n",
       {"Per IP connection quota is 4 in 30s, reset after no connections for 30s.",
        "Quota statistics logging disabled."}},
      {"Quota.Window: 1m\nQuota.Timeout: 90s\nQuota.Stats: 2h\n",
       {"Per IP connection quota is 4 in 1m0s, reset after 1m30s.",
        "Minimum quota statistics logging period is 2h0m0s."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    ResetDefaults();
    messages_.clear();
    LoadConfig(c.settings);
    // The quota lines stand between the permission line and the format switch.
    ASSERT_GE(messages_.size(), c.lines.size() + 2);
    std::vector<std::string> got(messages_.end() - 1 - c.lines.size(), messages_.end() - 1);
    EXPECT_THAT(got, ElementsAreArray(c.lines));
    EXPECT_EQ(messages_[messages_.size() - 2 - c.lines.size()],
              "Set permissions on player account files: true");
    log::SetLongFormat(true);
  }
}

// A check file that cannot be removed fails the check, through Load too.
TEST_F(ConfigTest, PermissionCheckFailureIsLogged) {
  fs::create_directories(root_ / "game" / "check.tmp" / "inside");
  LoadConfig("");
  EXPECT_FALSE(Server.SetPermissions);
  EXPECT_TRUE(Logged("Set permissions on player account files: false"));
  EXPECT_TRUE(Logged("Error checking permissions, remove " + QuoteIfUnsafe(Dir("game/check.tmp")) +
                     ": Is a directory"));
}

TEST_F(ConfigTest, FilesystemCheck) {
  std::string error = "stale";
  EXPECT_TRUE(FilesystemCheck(Dir("work"), &error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(fs::exists(root_ / "work" / "check.tmp"));

  // An old check file is replaced, and still removed afterwards.
  Put("work/check.tmp", "old");
  chmod(Dir("work/check.tmp").c_str(), 0600);
  EXPECT_TRUE(FilesystemCheck(Dir("work"), nullptr));
  EXPECT_FALSE(fs::exists(root_ / "work" / "check.tmp"));

  // Root ignores read-only directories, so fail through paths that no user can create.
  Put("plain", "a file, not a directory");
  EXPECT_FALSE(FilesystemCheck(Dir("plain"), &error));
  EXPECT_EQ(error, "remove " + QuoteIfUnsafe(Dir("plain/check.tmp")) + ": Not a directory");
  EXPECT_FALSE(FilesystemCheck(Dir("missing"), &error));
  EXPECT_EQ(error,
            "open " + QuoteIfUnsafe(Dir("missing/check.tmp")) + ": No such file or directory");
}

// A number the resolver would wrap around is out of range; names are the resolver's.
TEST(PortErrorTest, NumbersOutsideTheTcpRange) {
  const auto out = std::make_error_code(std::errc::result_out_of_range);
  struct Case {
    const char* port;
    bool bad;
  } cases[] = {
      {"0", false},
      {"4001", false},
      {"65535", false},
      {"+80", false},
      {"000065535", false},
      {"telnet", false},
      {"", false},
      {"-0", false},
      {"65536", true},
      {"65537", true},
      {"70001", true},
      {"-1", true},
      {"99999999999999999999999", true},
      {" 65537", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortError(c.port), c.bad ? out : std::error_code()) << c.port;
  }
}

TEST(RandomTest, SeededSequenceRepeatsAndStaysInRange) {
  SeedRandom(42);
  std::vector<int64_t> first;
  for (int i = 0; i < 100; ++i) first.push_back(RandomInt(6));
  SeedRandom(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(RandomInt(6), first[i]);
  EXPECT_EQ(std::set<int64_t>(first.begin(), first.end()), (std::set<int64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(RandomInt(0), 0);
  EXPECT_EQ(RandomInt(-4), 0);
  EXPECT_EQ(RandomInt(1), 0);
}

// Many threads drawing at once (run under ThreadSanitizer to see a data race).
TEST(RandomTest, SafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<bool> in_range{true};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        int64_t v = RandomInt(10);
        if (v < 0 || v >= 10) in_range = false;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(in_range);
}

}  // namespace
}  // namespace veskar::config
