// A bot: one scripted player that connects to the server, logs in, wanders and chats at
// a human-like pace for a random number of commands, leaves, and starts again, until it
// is told to quit.
//
// Thread safety: a bot and its coroutines run on one single-threaded io_context; Quit
// must be called on that thread too.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "asio.h"

#include "log.h"
#include "random.h"
#include "settings.h"
#include "tally.h"

namespace veskar::swarmer {

// The commands a bot types: movement (list 0) and social (list 1).
inline constexpr std::array<std::string_view, 10> kMovement = {"N",  "NE", "E",  "SE", "S",
                                                               "SW", "W",  "NW", "U",  "D"};
inline constexpr std::array<std::string_view, 6> kSocial = {
    "SNEEZE",         "SAY Hi!",
    "EXAMINE PLAYER", "WHISPER PLAYER Hi!",
    "SHOUT Hello!",   "TELL PLAYER Nice weather!"};

// The replies of the login script, each a prefix, "..." and a suffix: the end of the
// account prompt, the password prompt, and the welcome with the main menu. Every
// delivery of the server ends with its magenta prompt.
inline constexpr std::string_view kAccountPrompt = "...server:\r\n\x1b[35m>";
inline constexpr std::string_view kPasswordPrompt =
    "\x1b[0mEnter the password...to cancel:\r\n\x1b[35m>";
inline constexpr std::string_view kWelcome = "\x1b[32mWelcome back...option:\r\n\x1b[35m>";

// The prompt that ends every delivery of the server.
inline constexpr std::string_view kPromptMark = "\x1b[35m>";

// Whether response matches expected, which holds one "..." between a prefix and a
// suffix: response must begin with the prefix and end with the suffix (an empty one
// always matches). A response shorter than either does not match. An expectation
// without "..." is a prefix.
bool IfEq(std::string_view response, std::string_view expected);

// The password of bot number: "Swarm", "M" for a negative number, and the number's
// magnitude in at least 7 digits ("Swarm0000010" for BOT10). Letters and digits only,
// and long enough for the server's default minimum password length of 10.
std::string BotPassword(int64_t number);

// host and port joined by ":", a host holding ":" (an IPv6 literal) in square brackets.
std::string JoinHostPort(std::string_view host, std::string_view port);

class Bot {
 public:
  // Makes the bot with ID "BOT" and number (NewBot): draws its base speed (15 to 20
  // ticks) and then its number of steps. settings, log, random and tally (when not
  // null: what the bot does is counted there) must outlive the bot.
  Bot(asio::any_io_executor executor, int64_t number, const Settings& settings, Log& log,
      Random& random, Tally* tally = nullptr);

  Bot(const Bot&) = delete;
  Bot& operator=(const Bot&) = delete;

  // The account ID and the label of the bot's log lines: "BOT" and its number.
  const std::string& Id() const { return id_; }
  // The pause after each command is this minus 5 ticks plus 0 to 10 ticks.
  std::chrono::nanoseconds BaseSpeed() const { return base_speed_; }
  // Commands per run.
  int64_t Steps() const { return steps_; }
  // The last response read by Recv.
  const std::string& Buffer() const { return buffer_; }

  // Tells the bot to leave: a bot in a run leaves at its next step; a bot waiting to
  // retry after a failed connection or login stops at once. Only the first call acts.
  void Quit();

  // Connects and runs, again and again, until the bot has left after Quit.
  asio::awaitable<void> Runner(std::string host, std::string port);

  // Opens a connection (with the connect time-out) and logs in. Returns the error of the
  // connection or of the first login step that failed (the connection is then closed),
  // or an empty string when the bot is at the game's door ("1" sent).
  asio::awaitable<std::string> Connect(std::string host, std::string port);

  // One run on a logged-in connection (do): Steps commands, then QUIT and 0. Returns
  // false when the bot left because of Quit, true when it should connect again (the run
  // finished or a command could not be sent). The connection is closed in every case.
  asio::awaitable<bool> Do();

  // Writes text and CR LF, with the write deadline. Returns the error or an empty string.
  asio::awaitable<std::string> Send(std::string text);

  // Reads the next response of the server into Buffer and checks it against expected
  // (see IfEq), within the read deadline. Returns the read error (Buffer then empty),
  // "[ID] Unexpected response: "..."" with the bytes received, or an empty string.
  asio::awaitable<std::string> Recv(std::string expected);

  // Closes the connection, if any; a pending Discard ends.
  void Close();

 private:
  using Socket = asio::ip::tcp::socket;

  // Connect's work once the count is taken: the connection and the login script.
  asio::awaitable<std::string> Login(std::string host, std::string port);
  // Sleeps for d.
  asio::awaitable<void> Sleep(std::chrono::nanoseconds d);
  // Sleeps for d unless Quit has been or is called meanwhile. Returns whether it has.
  asio::awaitable<bool> PauseUnlessQuit(std::chrono::nanoseconds d);
  // Sends QUIT (leave the game) and 0 (leave the menu), ignoring errors.
  asio::awaitable<void> SayGoodbye();

  const Settings& settings_;
  Log& log_;
  Random& random_;
  Tally no_tally_;  // counts for a bot given no tally
  Tally& tally_;
  bool connected_before_ = false;  // a later Connect is a reconnection
  const std::string id_;
  const std::string password_;
  const std::chrono::nanoseconds base_speed_;
  const int64_t steps_;

  // Shared with the connection's Discard task, which may outlive the connection's use.
  std::shared_ptr<Socket> socket_;
  std::string buffer_;
  // The bot's sleeps; Quit cuts short a pause between connection attempts.
  asio::steady_timer pause_;
  bool quit_ = false;
  bool pausing_ = false;  // in PauseUnlessQuit
};

}  // namespace veskar::swarmer
