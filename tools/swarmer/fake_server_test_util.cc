/*
 * Plays the game server on a loopback socket for the bots under test, and gives the tests the
 * fixture and text helpers that check what happened. One coroutine accepts connections and starts
 * a session for each. A session sends the greeting, then reads line by line, recording each line
 * before a small state machine picks the reply. Tests steer it through the public fields and
 * callbacks, which the sessions read as they go, so no locking is needed while one thread runs the
 * io_context.
 */
#include "fake_server_test_util.h"

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "asio.h"

namespace veskar::swarmer {

namespace {

// Errors come back as a value in the result tuple instead of being thrown, so a departed client or
// a cancelled timer doesn't unwind the coroutine.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// The server's texts as they reach a client: folded at 80 columns with CR LF, each
// delivery ending in the magenta prompt.
const std::string kPrompt = "\x1b[35m>";
// Copies kPrompt during start-up, so it must stay below it: these strings are initialised from top
// to bottom.
const std::string kAccountPrompt =
    "Enter your account ID or just press enter to create a new account, enter QUIT\r\n"
    "to leave the server:\r\n" +
    kPrompt;
const std::string kPasswordPrompt =
    "\x1b[0mEnter the password for your account ID or just press enter to cancel:\r\n" + kPrompt;
const std::string kIncorrect =
    "\x1b[31mAcount ID or password is incorrect.\r\n\x1b[0m\r\n" + kAccountPrompt;
const std::string kMenu =
    "\r\n  Main Menu\r\n  ---------\r\n\r\n  1. Enter game\r\n  0. Quit\r\n\r\nSelect an "
    "option:\r\n" +
    kPrompt;
const std::string kBye = "\x1b[33m\r\nBye bye...\r\n\r\n\x1b[0m";

}  // namespace

// The acceptor is already listening when the constructor returns, so Port works before io_ runs.
FakeServer::FakeServer(asio::io_context& io)
    : io_(io), acceptor_(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  asio::co_spawn(io_, Accept(), [](std::exception_ptr) {});
}

std::string FakeServer::Port() const { return std::to_string(acceptor_.local_endpoint().port()); }

void FakeServer::Stop() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

// The flag stays set, so later logins are welcomed without a wait. Cancelling a timer only queues
// its session's resumption, so held_ doesn't change during the loop.
void FakeServer::Release() {
  released_ = true;
  for (auto& send : held_) send();
  held_.clear();
}

asio::awaitable<void> FakeServer::Accept() {
  for (int number = 0;; ++number) {
    auto [ec, socket] = co_await acceptor_.async_accept(nothrow);
    if (ec) co_return;
    // Added before the session starts, so that received[number] exists. Sessions use the index, as
    // a later connection may move the strings.
    received.emplace_back();
    asio::co_spawn(io_, Session(std::move(socket), number), [](std::exception_ptr) {});
  }
}

asio::awaitable<void> FakeServer::Session(asio::ip::tcp::socket socket, int number) {
  asio::steady_timer timer(io_);
  // The buffer only refers to text, so the caller must keep the string alive until the write has
  // been awaited.
  auto write = [&socket](const std::string& text) {
    return asio::async_write(socket, asio::buffer(text), nothrow);
  };
  // A greeting longer than one read of the client, in two pieces.
  std::string first = "\x1b[0m" + greeting;
  std::string rest = "\r\n" + kAccountPrompt;
  // With a 540-byte greeting, first has 544 bytes: 300 go out now, and the other 244 lead the
  // second piece.
  if (first.size() > 300) {
    rest = first.substr(300) + rest;
    first.resize(300);
  }
  co_await write(first);
  timer.expires_after(std::chrono::milliseconds(5));
  co_await timer.async_wait(nothrow);
  co_await write(rest);

  enum { kAccount, kPassword, kMenuChoice, kGame } state = kAccount;
  std::string account, input;
  for (;;) {
    // n counts up to and including the line feed, but input may hold more: from "BOT7\r\nSwarm", n
    // is 6 and "Swarm" stays for the next read.
    auto [ec, n] =
        co_await asio::async_read_until(socket, asio::dynamic_buffer(input), "\n", nothrow);
    if (ec) break;
    std::string line = input.substr(0, n);
    input.erase(0, n);
    // Kept with its line end, which Lines checks later.
    received[number] += line;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Runs before the reply is sent, so a test can act on the bot before it sees the answer.
    if (on_line) on_line(number, line);
    std::string reply;
    switch (state) {
      case kAccount:
        account = line;
        reply = kPasswordPrompt;
        state = kPassword;
        break;
      case kPassword:
        if (auto it = accounts.find(account); it == accounts.end() || it->second != line) {
          reply = kIncorrect;
          state = kAccount;
          break;
        }
        reply = "\x1b[32mWelcome back " + account + "!\x1b[0m\r\n" + kMenu;
        state = kMenuChoice;
        if (hold_welcome && !released_) {
          // The reply waits for Release; the session waits on the timer meanwhile.
          timer.expires_at(asio::steady_timer::time_point::max());
          // The reference to the local timer stays valid because the session is suspended on it
          // until this callback runs.
          held_.push_back([&timer] { timer.cancel(); });
          co_await timer.async_wait(nothrow);
        }
        break;
      case kMenuChoice:
        if (line == "0") {
          co_await write(kBye);
          // Closes only the sending side. The loop goes on reading until the client leaves, and
          // on_end follows then.
          socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
          continue;
        }
        // Any choice but "0" enters the game.
        reply = "\x1b[36mThe Square\r\n\x1b[33mYou are standing in a square.\r\n" + kPrompt;
        state = kGame;
        break;
      case kGame:
        if (line == "QUIT") {
          reply = "\x1b[33mYou leave the world.\r\n" + kMenu;
          state = kMenuChoice;
        } else {
          reply = "\x1b[33mYou do " + line + ".\r\n" + kPrompt;
        }
        break;
    }
    co_await write(reply);
  }
  if (on_end) on_end(number);
}

SwarmerTest::SwarmerTest() : server_(io_), log_(log_text_) {
  settings_.port = server_.Port();
  settings_.tick = std::chrono::milliseconds(1);
  settings_.reconnect_pause = std::chrono::milliseconds(5);
  settings_.retry_pause = std::chrono::milliseconds(5);
  settings_.quit_linger = std::chrono::milliseconds(1);
  settings_.io_deadline = std::chrono::seconds(5);
  settings_.connect_timeout = std::chrono::seconds(5);
  settings_.seed = 1;
  random_.Seed(1);
}

bool SwarmerTest::RunToEnd(asio::awaitable<void> task) {
  bool done = false;
  asio::co_spawn(io_, std::move(task), [this, &done](std::exception_ptr e) {
    EXPECT_FALSE(e);
    done = true;
    server_.Stop();
  });
  // Returns before the 10 seconds are up once the acceptor is closed and no session or other work
  // remains.
  io_.run_for(std::chrono::seconds(10));
  return done;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    // getline has removed the line feed, so the first CR must also be the last character:
    // "a\r\r\n" fails, and so does a bare "\n".
    EXPECT_TRUE(line.ends_with("\r") && line.find('\r') == line.size() - 1)
        << "line " << lines.size() << " is not ended by one CR LF: " << line;
    if (line.ends_with("\r")) line.pop_back();
    lines.push_back(line);
  }
  EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << "an unfinished line";
  return lines;
}

std::vector<std::string> LogLines(const std::string& log) {
  static const std::regex kStamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, kStamp)) {
      // The line is still kept, whole, so the count and order of the lines hold.
      ADD_FAILURE() << "no time stamp: " << line;
      lines.push_back(line);
      continue;
    }
    lines.push_back(m.suffix());
  }
  return lines;
}

}  // namespace veskar::swarmer
