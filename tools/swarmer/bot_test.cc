#include "bot.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "asio.h"

#include "fake_server_test_util.h"

namespace veskar::swarmer {
namespace {

using std::chrono_literals::operator""h;

// The prefix must begin the response and the suffix end it; either may be empty, and in
// a short response they may share bytes, but neither may be longer than it.
TEST(IfEqTest, PrefixAndSuffix) {
  const struct {
    std::string_view response, expected;
    bool want;
  } cases[] = {
      {"abc", "a...c", true},
      {"abc", "...c", true},
      {"abc", "a...", true},
      {"abc", "...", true},
      {"", "...", true},
      {"abc", "b...c", false},
      {"abc", "a...b", false},
      {"ab", "ab...ab", true},
      {"c", "abc...", false},
      {"c", "...abc", false},
      {"abc", "ab", true},
      {"abc", "x", false},
      {"\x1b[0mEnter the password for your account ID or just press enter to cancel:\r\n\x1b[35m>",
       kPasswordPrompt, true},
      {"\x1b[0mEnter the password for your account ID or just press enter to cancel:\r\n",
       kPasswordPrompt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IfEq(c.response, c.expected), c.want) << c.response;
}

// Each bot draws its pace and the length of its runs from the shared generator, within
// the human-like ranges; the ID and the password follow from the number.
TEST(NewBotTest, Fields) {
  asio::io_context io;
  std::ostringstream out;
  Log log(out);
  Settings settings;
  Random random;
  for (int64_t seed = 0; seed < 100; ++seed) {
    random.Seed(static_cast<uint64_t>(seed));
    Bot bot(io.get_executor(), seed, settings, log, random);
    EXPECT_EQ(bot.Id(), "BOT" + std::to_string(seed));
    EXPECT_GE(bot.BaseSpeed(), std::chrono::milliseconds(1500));
    EXPECT_LE(bot.BaseSpeed(), std::chrono::milliseconds(2000));
    EXPECT_EQ(bot.BaseSpeed() % std::chrono::milliseconds(100), std::chrono::nanoseconds(0));
    EXPECT_GE(bot.Steps(), 500);
    EXPECT_LE(bot.Steps(), 2999);
  }
  EXPECT_EQ(BotPassword(10), "Swarm0000010");
  EXPECT_EQ(BotPassword(-3), "SwarmM0000003");
  EXPECT_EQ(BotPassword(123456789), "Swarm123456789");
  EXPECT_EQ(JoinHostPort("127.0.0.1", "4001"), "127.0.0.1:4001");
  EXPECT_EQ(JoinHostPort("::1", "4001"), "[::1]:4001");
}

class BotSessionTest : public SwarmerTest {
 protected:
  BotSessionTest() {
    settings_.min_steps = 3;
    settings_.extra_steps = 0;
    // A retry only comes when a test lets it: a bot that is told to quit stops waiting.
    settings_.retry_pause = 1h;
  }

  bool RunBot(Bot& bot) { return RunToEnd(bot.Runner(settings_.host, settings_.port)); }

  static bool IsCommand(const std::string& line) {
    return std::find(kMovement.begin(), kMovement.end(), line) != kMovement.end() ||
           std::find(kSocial.begin(), kSocial.end(), line) != kSocial.end();
  }
};

// A bot logs in (its greeting is longer than one read and arrives in two pieces), sends
// its commands, leaves with QUIT and 0, and starts again on a new connection; told to
// quit, it leaves at the first step of its next run and its runner ends.
TEST_F(BotSessionTest, RunsAgainUntilToldToQuit) {
  for (int i = 0; i < 12; ++i)
    server_.greeting += "Welcome, traveller, to the world of Veskar!\r\n";
  server_.accounts["BOT7"] = "Swarm0000007";
  Tally tally;
  Bot bot(io_.get_executor(), 7, settings_, log_, random_, &tally);
  server_.on_line = [&bot](int session, const std::string& line) {
    if (session == 1 && line == "0") bot.Quit();
  };
  ASSERT_TRUE(RunBot(bot));

  ASSERT_EQ(server_.received.size(), 3u);
  for (int session = 0; session < 2; ++session) {
    std::vector<std::string> lines = Lines(server_.received[session]);
    ASSERT_EQ(lines.size(), 8u) << server_.received[session];
    EXPECT_EQ(lines[0], "BOT7");
    EXPECT_EQ(lines[1], "Swarm0000007");
    EXPECT_EQ(lines[2], "1");
    for (int i = 3; i < 6; ++i) EXPECT_TRUE(IsCommand(lines[i])) << lines[i];
    EXPECT_EQ(lines[6], "QUIT");
    EXPECT_EQ(lines[7], "0");
  }
  EXPECT_EQ(Lines(server_.received[2]),
            (std::vector<std::string>{"BOT7", "Swarm0000007", "1", "QUIT", "0"}));
  EXPECT_EQ(LogLines(log_text_.str()),
            (std::vector<std::string>{"[BOT7] Run finished", "[BOT7] Run finished"}));
  // Three logins, two of them reconnections, and the three commands of each full run.
  EXPECT_EQ(tally.logins, 3);
  EXPECT_EQ(tally.failed_logins, 0);
  EXPECT_EQ(tally.reconnections, 2);
  EXPECT_EQ(tally.commands, 6);
  EXPECT_EQ(tally.send_errors, 0);
  EXPECT_EQ(tally.login_round_trips.size(), 3u);
}

// A login the server refuses is logged with the response received; the bot, waiting to
// try again, stops at once when told to quit.
TEST_F(BotSessionTest, RefusedLoginIsLogged) {
  Tally tally;
  Bot bot(io_.get_executor(), 3, settings_, log_, random_, &tally);
  server_.on_end = [&bot](int) { bot.Quit(); };
  ASSERT_TRUE(RunBot(bot));
  EXPECT_EQ(Lines(server_.received.at(0)), (std::vector<std::string>{"BOT3", "Swarm0000003"}));
  EXPECT_EQ(LogLines(log_text_.str()),
            (std::vector<std::string>{
                R"([BOT3] Error: [BOT3] Unexpected response: "\x1b[31mAcount ID or password is )"
                R"(incorrect.\r\n\x1b[0m\r\nEnter your account ID or just press enter to create )"
                R"(a new account, enter QUIT\r\nto leave the server:\r\n\x1b[35m>")"}));
  EXPECT_EQ(tally.logins, 0);
  EXPECT_EQ(tally.failed_logins, 1);
  EXPECT_TRUE(tally.login_round_trips.empty());
}

// A server that is not there: each attempt is logged, and the bot tries again.
TEST_F(BotSessionTest, UnreachableServerIsRetried) {
  std::string port;
  {
    asio::ip::tcp::acceptor closed(io_, {asio::ip::make_address("127.0.0.1"), 0});
    port = std::to_string(closed.local_endpoint().port());
  }
  settings_.port = port;
  settings_.retry_pause = std::chrono::milliseconds(1);
  settings_.reconnect_pause = std::chrono::milliseconds(1);
  Bot bot(io_.get_executor(), 3, settings_, log_, random_);
  bool done = false;
  asio::co_spawn(io_, bot.Runner(settings_.host, settings_.port),
                 [&done](std::exception_ptr) { done = true; });
  while (LogLines(log_text_.str()).size() < 2) io_.run_one_for(std::chrono::seconds(5));
  bot.Quit();
  while (!done) io_.run_one_for(std::chrono::seconds(5));
  std::vector<std::string> lines = LogLines(log_text_.str());
  for (const std::string& line : lines) {
    EXPECT_EQ(line, "[BOT3] Error: connect to 127.0.0.1:" + port + ": Connection refused");
  }
}

}  // namespace
}  // namespace veskar::swarmer
