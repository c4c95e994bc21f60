// A small stand-in for the game server in tests: it listens on 127.0.0.1 port 0 and
// speaks the bytes of the server's greeting, password prompt, welcome and menu, answers
// game commands with a line and the prompt, and records every line it receives.
//
// Thread safety: used on the one thread that runs its io_context.
#pragma once

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "asio.h"

#include "log.h"
#include "random.h"
#include "settings.h"

namespace veskar::swarmer {

class FakeServer {
 public:
  // Starts listening on io.
  explicit FakeServer(asio::io_context& io);

  // The port it listens on.
  std::string Port() const;

  // Stops accepting; open sessions go on until their peers leave.
  void Stop();

  // Accounts: ID to password. Any other login gets the incorrect-ID reply.
  std::map<std::string, std::string> accounts;
  // Shown before the account prompt; written in two pieces, a moment apart.
  std::string greeting;
  // While true, a correct password gets no welcome until Release.
  bool hold_welcome = false;
  // Called for each line received, with the session's number (0 for the first
  // connection) and the line without its line end.
  std::function<void(int, const std::string&)> on_line;
  // Called when a session has ended.
  std::function<void(int)> on_end;

  // The bytes received, one string per session.
  std::vector<std::string> received;

  // Sends the held welcomes.
  void Release();

 private:
  asio::awaitable<void> Accept();
  asio::awaitable<void> Session(asio::ip::tcp::socket socket, int number);

  asio::io_context& io_;
  asio::ip::tcp::acceptor acceptor_;
  bool released_ = false;
  std::vector<std::function<void()>> held_;
};

// A fake server, a log kept in memory, and settings for a fast pace against the server.
class SwarmerTest : public ::testing::Test {
 protected:
  SwarmerTest();

  // Runs task until it ends, then stops the server. Returns false if it has not ended
  // within 10 seconds.
  bool RunToEnd(asio::awaitable<void> task);

  asio::io_context io_;
  FakeServer server_;
  std::ostringstream log_text_;
  Log log_;
  Settings settings_;
  Random random_;
};

// The lines of a session's bytes, without their line ends. Fails the current test if a
// line does not end in exactly one CR LF.
std::vector<std::string> Lines(const std::string& bytes);

// The log's lines with their time stamps removed. Fails the current test on a line
// without a well-formed time stamp.
std::vector<std::string> LogLines(const std::string& log);

}  // namespace veskar::swarmer
