#include "swarm.h"

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "asio.h"

#include "fake_server_test_util.h"

namespace veskar::swarmer {
namespace {

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// Lets the held logins through once the run has started (and so, with no run time, the
// bots have been told to quit).
asio::awaitable<void> ReleaseWhenRunning(FakeServer* server, const std::ostringstream* log) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (log->str().find("Running...") == std::string::npos) {
    timer.expires_after(std::chrono::milliseconds(1));
    co_await timer.async_wait(nothrow);
  }
  timer.expires_after(std::chrono::milliseconds(10));
  co_await timer.async_wait(nothrow);
  server->Release();
}

class SwarmTest : public SwarmerTest {
 protected:
  SwarmTest() {
    settings_.launch_gap = std::chrono::milliseconds(1);
    settings_.launch_batch = 2;
    settings_.batch_pause = std::chrono::milliseconds(1);
    for (int n = 10; n < 13; ++n) {
      server_.accounts["BOT" + std::to_string(n)] = "Swarm00000" + std::to_string(n);
    }
  }

  bool Run(Options opts) { return RunToEnd(Swarm(opts, settings_, log_, random_)); }
};

// With no run time the bots are told to quit at once: each logs in, leaves at the first
// step of its first run, and the run ends. The bots are numbered from the offset, and a
// pause follows every batch of launches.
TEST_F(SwarmTest, NoRunTimeLeavesAtFirstStep) {
  server_.hold_welcome = true;
  asio::co_spawn(io_, ReleaseWhenRunning(&server_, &log_text_), [](std::exception_ptr) {});
  ASSERT_TRUE(Run({.bots = 3, .minutes = 0, .offset = 10}));
  std::vector<std::string> log = LogLines(log_text_.str());
  ASSERT_EQ(log.size(), 9u);
  // The summary comes before the last line; only the round trip's times vary.
  EXPECT_THAT(log[7], ::testing::MatchesRegex("Login round trip: p50 [0-9.]+ms, p90 [0-9.]+ms, "
                                              "p99 [0-9.]+ms, max [0-9.]+ms"));
  log.erase(log.begin() + 7);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Launching 3 bots (10 - 12), for 0 minutes", "Launched: 2 bots...",
                     "Running...", "Summary: 3 bots", "Logins: 3 succeeded, 0 failed",
                     "Commands: 0 sent, 0 send errors", "Reconnections: 0", "...finished run."}));
  std::set<std::string> ids;
  ASSERT_EQ(server_.received.size(), 3u);
  for (const std::string& session : server_.received) {
    std::vector<std::string> lines = Lines(session);
    ASSERT_EQ(lines.size(), 5u) << session;
    ids.insert(lines[0]);
    EXPECT_EQ(lines[1], "Swarm00000" + lines[0].substr(3));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"1", "QUIT", "0"}));
  }
  EXPECT_EQ(ids, (std::set<std::string>{"BOT10", "BOT11", "BOT12"}));
}

// The bots play for the run time and then all leave the game and the menu.
TEST_F(SwarmTest, PlaysForTheRunTime) {
  settings_.minute = std::chrono::milliseconds(200);
  ASSERT_TRUE(Run({.bots = 2, .minutes = 1, .offset = 11}));
  std::vector<std::string> log = LogLines(log_text_.str());
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
            (std::vector<std::string>{"Launching 2 bots (11 - 12), for 1 minutes",
                                      "Launched: 2 bots...", "Running..."}));
  EXPECT_EQ(log.back(), "...finished run.");
  ASSERT_EQ(server_.received.size(), 2u);
  // Every command the server received, and only those, is counted as sent.
  size_t commands = 0;
  for (const std::string& session : server_.received) {
    std::vector<std::string> lines = Lines(session);
    ASSERT_GT(lines.size(), 5u) << "no commands in " << session;
    commands += lines.size() - 5;  // besides the ID, the password, 1, QUIT and 0
    EXPECT_EQ(lines[2], "1");
    EXPECT_EQ(lines[lines.size() - 2], "QUIT");
    EXPECT_EQ(lines.back(), "0");
  }
  EXPECT_EQ(log[5], "Commands: " + std::to_string(commands) + " sent, 0 send errors");
}

// The whole tool, run as from its command line, against a server on a port -a names:
// the fake server listens on a free port of its own, on a thread of its own.
TEST_F(SwarmTest, MainTalksToTheAddressGiven) {
  server_.accounts = {{"BOT4", "Swarm0000004"}};
  settings_.port = "1";  // the command line decides, not the settings
  std::thread serving([this] { io_.run_for(std::chrono::seconds(20)); });
  std::ostringstream err;
  const int status = Main(std::vector<std::string>{"-a", "127.0.0.1:" + server_.Port(), "-n", "1",
                                                   "-o", "4", "-t", "0"},
                          err, settings_);
  asio::post(io_, [this] { server_.Stop(); });
  serving.join();
  EXPECT_EQ(status, 0) << err.str();
  std::vector<std::string> log = LogLines(err.str());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Launching 1 bots (4 - 4), for 0 minutes");
  EXPECT_EQ(log.back(), "...finished run.");
  EXPECT_THAT(log, ::testing::Contains("Logins: 1 succeeded, 0 failed"));
  ASSERT_EQ(server_.received.size(), 1u);
  EXPECT_EQ(Lines(server_.received[0]).front(), "BOT4");
}

}  // namespace
}  // namespace veskar::swarmer
