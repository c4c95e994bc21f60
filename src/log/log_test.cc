#include "log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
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

  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  SetLongFormat(true);

  std::ifstream in(path);
  std::string line;
  int count = 0;
  const std::regex shape(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d t\d x{300})");
  while (std::getline(in, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, shape)) << line;
  }
  unlink(path);
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace veskar::log
