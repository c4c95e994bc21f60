#include "log/log.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace veskar::log {
namespace {

using namespace std::chrono;

// Captures every line and pins the clock to 2024-02-29 23:59:58.012345 UTC.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSink([this](std::string_view line) { lines_.emplace_back(line); });
    SetClock([] {
      return system_clock::time_point(sys_days(2024y / February / 29) + 23h + 59min + 58s +
                                      12345us);
    });
    SetLongFormat(true);
  }
  void TearDown() override {
    SetSink(nullptr);
    SetClock(nullptr);
    SetLongFormat(true);
  }
  std::vector<std::string> lines_;
};

TEST_F(LogTest, LongFormatShowsMicrosecondsAndBaseNameOfSource) {
  Write("/a/b/src/zones/zones.cc", 42, "Loading: x");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "2024/02/29 23:59:58.012345 zones.cc:42: Loading: x\n");
}

TEST_F(LogTest, ShortFormatDropsMicrosecondsAndSource) {
  SetLongFormat(false);
  EXPECT_FALSE(LongFormat());
  Write("x.cc", 1, "Hello");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "2024/02/29 23:59:58 Hello\n");
}

// A message that already ends in a newline must not gain a blank line.
TEST_F(LogTest, AddsNewlineOnlyWhenMissing) {
  SetLongFormat(false);
  Write("x.cc", 1, "one\n");
  Write("x.cc", 1, "");
  EXPECT_EQ(lines_[0], "2024/02/29 23:59:58 one\n");
  EXPECT_EQ(lines_[1], "2024/02/29 23:59:58 \n");
}

// The time is UTC whatever the host's zone says, and early dates keep four-digit years.
TEST_F(LogTest, TimeIsUtcAndZeroPadded) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  SetClock([] {
    return system_clock::time_point(sys_days(1970y / January / 2) + 3h + 4min + 5s + 6us);
  });
  Write("f.cc", 7, "m");
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(lines_[0], "1970/01/02 03:04:05.000006 f.cc:7: m\n");
}

TEST_F(LogTest, SystemClockLineHasTheLongShape) {
  SetClock(nullptr);
  VLOG("Server started, logging using {} timezone.", "UTC");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines_[0], std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} log_test\.cc:\d+: )"
                            R"(Server started, logging using UTC timezone\.\n)")))
      << lines_[0];
}

// The connection logger shows its sequence number and the caller's location.
TEST_F(LogTest, ConnPrefixesSequenceNumberWithCallerLocation) {
  Conn conn = NewConn(17);
  EXPECT_EQ(conn.Seq(), 17u);
  int line = __LINE__ + 1;
  VCONN(conn, "Connection from: {}", "127.0.0.1:5000");
  SetLongFormat(false);
  VCONN(NewConn(0), "Closed");
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0], fmt::format("2024/02/29 23:59:58.012345 log_test.cc:{}: [17] Connection "
                                   "from: 127.0.0.1:5000\n",
                                   line));
  EXPECT_EQ(lines_[1], "2024/02/29 23:59:58 [0] Closed\n");
}

// Lines written to standard error by many threads at once never interleave.
TEST(LogStderrTest, ConcurrentLinesStayWhole) {
  char path[] = "/tmp/veskar_log_testXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(fd, STDERR_FILENO), 0);
  SetLongFormat(false);

  constexpr int kThreads = 8, kLines = 500;
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) VLOG("t{} {}", t, payload);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(Flush(60s));

  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  SetLongFormat(true);

  std::ifstream in(path);
  std::string line;
  int count = 0;
  const std::regex shape(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d t\d x{300})");
  // More than the queue holds in all, so a writer that falls behind for a moment drops
  // lines, and says how many.
  const std::regex dropped(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Log queue full: (\d+) lines? dropped)");
  while (std::getline(in, line)) {
    std::smatch report;
    if (std::regex_match(line, report, dropped)) {
      count += std::stoi(report[1]);
      continue;
    }
    ++count;
    ASSERT_TRUE(std::regex_match(line, shape)) << line;
  }
  unlink(path);
  EXPECT_EQ(count, kThreads * kLines);
}

// Whether text starts with a short-format time stamp and its blank, "2024/02/29 23:59:58 ".
bool HasShortStamp(std::string_view text) {
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (text.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? !isdigit(static_cast<unsigned char>(text[i])) : text[i] != kShape[i])
      return false;
  }
  return true;
}

// Reads fd to its end on a thread of its own.
class PipeReader {
 public:
  explicit PipeReader(int fd)
      : thread_([this, fd] {
          char buf[65536];
          for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out_.append(buf, n);
        }) {}
  // Waits for the end of the pipe (every write end closed) and returns what was read.
  std::string Finish() {
    thread_.join();
    return out_;
  }

 private:
  std::string out_;
  std::thread thread_;
};

// A standard error that nobody reads (a paused terminal, a stuck collector) stops only
// the writer: threads logging far more than the pipe and the queue hold all finish
// while the pipe is still unread. Once it is read, every line that got through comes
// out whole and in each thread's order, lines that count the lines dropped account for
// the rest, and the log carries on.
TEST(LogStderrTest, UnreadPipeNeverStopsTheLoggers) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(p[1], STDERR_FILENO), 0);
  close(p[1]);
  SetLongFormat(false);

  constexpr int kThreads = 8, kLines = 4000;
  const std::string payload(200, 'y');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) VLOG("t{} {} {}", t, i, payload);
    });
  }
  for (auto& th : threads) th.join();
  // The writer is stuck behind the full pipe, so the queue cannot have been written.
  EXPECT_FALSE(Flush(10ms));

  PipeReader reader(p[0]);
  EXPECT_TRUE(Flush(60s));
  VLOG("carrying on");
  EXPECT_TRUE(Flush(60s));
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string out = reader.Finish();
  close(p[0]);
  SetLongFormat(true);

  std::vector<std::string_view> lines;
  for (std::string_view rest = out; !rest.empty();) {
    size_t end = rest.find('\n');
    ASSERT_NE(end, std::string_view::npos) << "unfinished line: " << rest.substr(0, 80);
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  ASSERT_GE(lines.size(), 2u);
  for (std::string_view line : lines) ASSERT_TRUE(HasShortStamp(line)) << line;
  EXPECT_EQ(lines.back().substr(20), "carrying on");

  // A writer that falls behind for a moment drops lines too, so there may be more than
  // one report.
  std::vector<int> next(kThreads, 0);
  size_t logged = 0, dropped = 0;
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    std::string body(lines[k].substr(20));
    unsigned long long count = 0;
    if (sscanf(body.c_str(), "Log queue full: %llu", &count) == 1) {
      EXPECT_EQ(body,
                fmt::format("Log queue full: {} {} dropped", count, count == 1 ? "line" : "lines"));
      EXPECT_GT(count, 0u);
      dropped += count;
      continue;
    }
    int t = -1, i = -1, at = 0;
    ASSERT_EQ(sscanf(body.c_str(), "t%d %d %n", &t, &i, &at), 2) << body;
    ASSERT_TRUE(t >= 0 && t < kThreads) << body;
    EXPECT_EQ(std::string_view(body).substr(at), payload);
    ASSERT_GE(i, next[t]) << "thread " << t << "'s lines out of order";
    next[t] = i + 1;
    ++logged;
  }
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(logged + dropped, size_t{kThreads} * kLines);
}

// Standard error is often a pipe shared with other writers (another process, a
// collector's other sources). The kernel keeps a write of up to PIPE_BUF bytes whole on
// a pipe, so the log writes whole lines in pieces of at most that size: however full
// the pipe, another writer's short lines land between log lines, never inside one.
TEST(LogStderrTest, AnotherWriterOnThePipeNeverSplitsALine) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(p[1], STDERR_FILENO), 0);
  SetLongFormat(false);

  std::atomic<bool> logging{true};
  std::thread other([&] {
    const std::string line = "other writer\n";
    while (logging.load()) {
      if (write(p[1], line.data(), line.size()) < 0) break;
    }
  });
  std::string out;
  std::thread reader([&] {
    char buf[512];  // small reads, so that the pipe stays nearly full
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  });
  const std::string payload(100, 'z');
  for (int i = 0; i < 20000; ++i) VLOG("{} {}", i, payload);
  EXPECT_TRUE(Flush(60s));
  logging.store(false);
  other.join();
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(p[1]);
  reader.join();
  close(p[0]);
  SetLongFormat(true);

  size_t lines = 0;
  for (std::string_view rest = out; !rest.empty();) {
    size_t end = rest.find('\n');
    ASSERT_NE(end, std::string_view::npos);
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (line == "other writer") continue;
    ++lines;
    ASSERT_TRUE(HasShortStamp(line)) << line;
    if (line.substr(20).starts_with("Log queue full: ")) continue;
    ASSERT_TRUE(line.ends_with(" " + payload)) << line;
  }
  EXPECT_GT(lines, 0u);
}

// A standard error that fails, a pipe whose reader has gone or a closed descriptor,
// loses the lines written to it and nothing else: the process lives on although it does
// not ignore SIGPIPE, Flush does not wait for ever, and the log works again as soon as
// standard error does.
TEST(LogStderrTest, FailingStderrLosesOnlyItsLines) {
  ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed standard error" : "pipe without a reader");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    if (closed) {
      close(STDERR_FILENO);
    } else {
      ASSERT_GE(dup2(p[1], STDERR_FILENO), 0);
    }
    for (int i = 0; i < 100; ++i) VLOG("lost {}", i);
    EXPECT_TRUE(Flush(60s));
    dup2(saved, STDERR_FILENO);
    close(p[1]);
  }

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_GE(dup2(p[1], STDERR_FILENO), 0);
  close(p[1]);
  PipeReader reader(p[0]);
  VLOG("written again");
  EXPECT_TRUE(Flush(60s));
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string out = reader.Finish();
  close(p[0]);
  EXPECT_NE(out.find("written again\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("lost"), std::string::npos) << out;
}

// Runs ending in a child made by fork, once it has logged more than a pipe holds to a
// pipe that nobody reads yet: the pipe is read only when every line is queued and the
// writer is stuck behind it, so the lines come out only if the ending waits for them.
// Returns what was read and the child's wait status.
std::pair<std::string, int> LogThenEnd(void (*ending)()) {
  int log[2], ready[2];
  if (pipe(log) != 0 || pipe(ready) != 0) return {"no pipe", -1};
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    close(log[0]);
    close(ready[0]);
    dup2(log[1], STDERR_FILENO);
    close(log[1]);
    SetLongFormat(false);
    for (int i = 0; i < 10000; ++i) VLOG("line {}", i);
    VLOG("the last line");
    char c = 0;
    if (write(ready[1], &c, 1) != 1) _exit(4);
    ending();
    _exit(3);  // an ending that let the process live on
  }
  close(log[1]);
  close(ready[1]);
  char c;
  if (child > 0) (void)read(ready[0], &c, 1);
  close(ready[0]);
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = read(log[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  close(log[0]);
  int status = -1;
  if (child > 0) waitpid(child, &status, 0);
  return {out, status};
}

// Lines still queued when the process ends are written, and the process then ends as it
// would have: at exit (std::exit, or a return from main), when a fault ends it through
// std::terminate (as Debug.Panic lets one do), and on a signal whose default action ends
// it (std::abort, a crash, being killed).
TEST(LogStderrTest, EndOfProcessWritesTheQueue) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer ends a forked child that starts a thread";
#endif
  struct Ending {
    std::string_view name;
    void (*end)();
    int signal;  // 0: exits with status 0
  };
  const Ending endings[] = {
      {"exit", [] { std::exit(0); }, 0},
      {"terminate", [] { std::terminate(); }, SIGABRT},
      {"abort", [] { std::abort(); }, SIGABRT},
      {"SIGTERM", [] { raise(SIGTERM); }, SIGTERM},
#ifndef __SANITIZE_ADDRESS__
      // A sanitizer handles a crash itself, so the log leaves it alone there.
      {"crash",
       [] {
         volatile int* volatile nowhere = nullptr;
         *nowhere = 1;
       },
       SIGSEGV},
#endif
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    auto [out, status] = LogThenEnd(ending.end);
    if (ending.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << status;
    }
    size_t last = out.find(" the last line\n");
    EXPECT_NE(last, std::string::npos)
        << "lost, after: " << out.substr(out.size() - std::min<size_t>(out.size(), 80));
    if (last != std::string::npos) {
      EXPECT_LT(out.find(" line 9999\n"), last);
    }
  }
}

// A child made by fork without exec logs through a writer of its own, and writes none
// of the lines its parent had queued.
TEST(LogStderrTest, ForkedChildLogsThroughItsOwnWriter) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer ends a forked child that starts a thread";
#endif
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(p[1], STDERR_FILENO), 0);
  close(p[1]);
  PipeReader reader(p[0]);
  SetLongFormat(false);

  for (int i = 0; i < 1000; ++i) VLOG("parent {}", i);
  pid_t child = fork();
  if (child == 0) {
    VLOG("from the child");
    _exit(Flush(10s) ? 0 : 1);
  }
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  VLOG("parent after the fork");
  EXPECT_TRUE(Flush(60s));
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string out = reader.Finish();
  close(p[0]);
  SetLongFormat(true);

  ASSERT_GT(child, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's Flush timed out";
  EXPECT_NE(out.find(" from the child\n"), std::string::npos);
  EXPECT_NE(out.find(" parent after the fork\n"), std::string::npos);
  for (int i : {0, 500, 999}) {
    std::string line = fmt::format(" parent {}\n", i);
    size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "written twice: " << line;
  }
}

}  // namespace
}  // namespace veskar::log
