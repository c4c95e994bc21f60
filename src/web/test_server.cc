// web_test_server: serves the web pages on a port of its own, with each WebSocket
// talking to a scripted stand-in for the game's front end (account creation, login,
// the menu, a single room with LOOK and QUIT). The browser test runs against it.
//
// Usage: web_test_server [HOST [PORT]]; HOST defaults to 127.0.0.1, PORT to 0 (any).
// Prints "listening on PORT" once it accepts connections.
#include <malloc.h>

// g++ 12 wrongly reports that a coroutine frame with Asio's sized operator delete was
// allocated by a mismatched operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "web/history.h"
#include "web/listener.h"
#include "web/metrics.h"

namespace {

namespace asio = boost::asio;
using veskar::web::ByteStream;

constexpr size_t kLineBuffer = 512;
constexpr std::string_view kPrompt = "\x1b[35m>";
constexpr std::string_view kTooMuch = "\x1b[31m\r\nYou type too much.\r\n\x1b[35m>";
constexpr std::string_view kBye = "\x1b[33m\r\nBye bye...\r\n\r\n\x1b[0m";
constexpr std::string_view kAccountPrompt =
    "Enter your account ID or just press enter to create a new account, enter QUIT to "
    "leave the server:";
constexpr std::string_view kMenu =
    "\n  Main Menu\n  ---------\n\n  1. Enter game\n  0. Quit\n\nSelect an option:";
constexpr std::string_view kRoom =
    "\x1b[36mThe Test Hall\n\x1b[33mA bare hall of whitewashed stone, kept for trying out "
    "the\nweb client. Nothing here is real, and nothing is saved.\n\x1b[36mYou see exits: "
    "none\n";

std::atomic<int64_t> sessions{0};  // open WebSockets
std::atomic<int64_t> playing{0};   // sessions in the room
std::atomic<uint64_t> lines{0};    // lines handled, standing in for allocations

// Accounts made since start: ID to password and character name.
std::mutex accounts_mu;
std::map<std::string, std::pair<std::string, std::string>> accounts;  // Guarded by accounts_mu.

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The front end's replies to one line at a time, in the real front end's words.
class FakeFrontEnd {
 public:
  // The greeting and first prompt.
  std::string Greeting() {
    return Reply("\x1b[0mWelcome to Veskar (web test server).\n" + std::string(kAccountPrompt));
  }

  // The reply to line; sets *done when the connection must end after it.
  std::string Parse(std::string& line, bool* done) {
    ++lines;
    std::string out;
    switch (state_) {
      case State::kAccount:
        if (line.empty()) {
          out =
              "Your account ID can be anything you can remember.\n\nEnter text to use for "
              "your new account ID or just press enter to cancel:";
          state_ = State::kNewAccount;
        } else if (Upper(line) == "QUIT") {
          *done = true;
          return "";
        } else {
          account_ = line;
          out = "Enter the password for your account ID or just press enter to cancel:";
          state_ = State::kPassword;
        }
        break;
      case State::kPassword: {
        if (line.empty()) return Reply("\x1b[33mLogin cancelled.\n\x1b[0m" + AccountPrompt());
        std::lock_guard lock(accounts_mu);
        auto it = accounts.find(account_);
        if (it == accounts.end() || it->second.first != line) {
          out = "\x1b[31mAcount ID or password is incorrect.\n\x1b[0m" + AccountPrompt();
        } else {
          name_ = it->second.second;
          out = "\x1b[32mWelcome back " + name_ + "!\x1b[0m" + Menu();
        }
        break;
      }
      case State::kNewAccount:
        if (line.empty()) return Cancel();
        if (line.size() < 10) {
          out = "\x1b[31mAccount ID is too short. Needs to be 10 characters or longer.\n\x1b[0m";
        }
        account_ = line;
        out += "Enter a password to use for your account ID or just press enter to cancel:";
        if (line.size() >= 10) state_ = State::kNewPassword;
        break;
      case State::kNewPassword:
        if (line.empty()) return Cancel();
        password_ = line;
        out = "Enter your password again to confirm or just press enter to cancel:";
        state_ = State::kConfirm;
        break;
      case State::kConfirm:
        if (line.empty()) return Cancel();
        if (line != password_) {
          out =
              "\x1b[31mPasswords do not match, please try again.\n\x1b[0mEnter a password to "
              "use for your account ID or just press enter to cancel:";
          state_ = State::kNewPassword;
        } else {
          out = "Enter a name for your character or just press enter to cancel:";
          state_ = State::kName;
        }
        break;
      case State::kName:
        if (line.empty()) return Cancel();
        name_ = line;
        out = "Would you like " + name_ + " to be male or female?";
        state_ = State::kGender;
        break;
      case State::kGender: {
        const std::string g = Upper(line);
        if (g != "M" && g != "MALE" && g != "F" && g != "FEMALE") {
          out = "\x1b[31mPlease specify male or female.\n\x1b[0mWould you like " + name_ +
                " to be male or female?";
          break;
        }
        {
          std::lock_guard lock(accounts_mu);
          accounts[account_] = {password_, name_};
        }
        std::fill(password_.begin(), password_.end(), '\0');
        out = "\x1b[32m\nWelcome " + name_ + "!\x1b[0m" + Menu();
        break;
      }
      case State::kMenu:
        if (line == "1") {
          ++playing;
          state_ = State::kGame;
          return Reply(std::string(kRoom));
        }
        if (line == "0") {
          *done = true;
          return "";
        }
        out = line.empty() ? "" : "\x1b[31mInvalid option selected.\x1b[0m";
        break;
      case State::kGame: {
        const std::string command = Upper(line);
        if (command == "LOOK" || command == "L") return Reply(std::string(kRoom));
        if (command == "QUIT") {
          --playing;
          return "\x1b[33mYou leave the test hall.\n" + Reply(Menu());
        }
        out = "\x1b[31mThe test hall knows only LOOK and QUIT.\n";
        break;
      }
    }
    return Reply(out);
  }

  // Leaves the room, if there.
  void Close() {
    if (state_ == State::kGame) --playing;
    state_ = State::kAccount;
  }

 private:
  enum class State {
    kAccount,
    kPassword,
    kNewAccount,
    kNewPassword,
    kConfirm,
    kName,
    kGender,
    kMenu,
    kGame
  };

  std::string AccountPrompt() {
    state_ = State::kAccount;
    return std::string(kAccountPrompt);
  }
  std::string Menu() {
    state_ = State::kMenu;
    return std::string(kMenu);
  }
  std::string Cancel() {
    return Reply("\x1b[33mAccount creation cancelled.\n\x1b[0m" + AccountPrompt());
  }
  // What the client sends for text: CR LF line ends, a final line end.
  static std::string Reply(std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    if (!text.empty() && text.back() != '\n') out += "\r\n";
    return out;
  }

  State state_ = State::kAccount;
  std::string account_, password_, name_;
};

// Writes text followed by the prompt, as one piece of output.
asio::awaitable<bool> Send(ByteStream& stream, std::string_view text, bool prompt) {
  std::vector<asio::const_buffer> out = {asio::buffer(text)};
  if (prompt) out.push_back(asio::buffer(kPrompt));
  auto [ec, n] = co_await veskar::web::WriteAll(stream, std::move(out));
  co_return !ec;
}

// One connection: lines in as the game's client reads them (at most 511 bytes before
// the line feed), replies out.
asio::awaitable<void> Session(std::shared_ptr<ByteStream> stream) {
  ++sessions;
  FakeFrontEnd front_end;
  std::array<char, kLineBuffer> buf{};
  size_t end = 0;
  bool discarding = false;  // a line too long is being dropped up to its line feed
  bool done = false;
  co_await Send(*stream, front_end.Greeting(), true);
  while (!done) {
    auto [ec, n] = co_await stream->ReadSome(asio::buffer(buf.data() + end, buf.size() - end));
    end += n;
    if (ec) break;
    size_t begin = 0;
    while (!done) {
      char* lf = static_cast<char*>(std::memchr(buf.data() + begin, '\n', end - begin));
      if (!lf) break;
      std::string line(buf.data() + begin, lf);
      std::fill(buf.data() + begin, lf + 1, '\0');
      begin = lf + 1 - buf.data();
      if (std::exchange(discarding, false)) continue;
      line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
      const std::string reply = front_end.Parse(line, &done);
      std::fill(line.begin(), line.end(), '\0');
      if (!done && !co_await Send(*stream, reply, true)) done = true;
    }
    std::memmove(buf.data(), buf.data() + begin, end - begin);
    end -= begin;
    if (end == buf.size()) {
      end = 0;
      if (!std::exchange(discarding, true)) co_await Send(*stream, kTooMuch, false);
    }
  }
  front_end.Close();
  if (done) {
    co_await Send(*stream, kBye, false);
    stream->ShutdownSend();
  } else {
    stream->Close();
  }
  --sessions;
}

// Records a sample every second, standing in for the server's statistics sampler.
asio::awaitable<void> Sampler() {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    const struct mallinfo2 m = mallinfo2();
    veskar::web::RecordSample(playing, m.uordblks + m.hblkhd, lines * 40, 1 + 2 * sessions);
    timer.expires_after(std::chrono::seconds(1));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string host = argc > 1 ? argv[1] : "127.0.0.1";
  const std::string port = argc > 2 ? argv[2] : "0";
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::io_context*> raw;
  for (int i = 0; i < 2; ++i) {
    contexts.push_back(std::make_unique<asio::io_context>(1));
    raw.push_back(contexts.back().get());
  }
  veskar::web::ListenerOptions options;
  options.on_session = [](std::shared_ptr<veskar::web::WebSocketStream> stream) {
    auto ex = stream->GetExecutor();
    asio::co_spawn(ex, Session(std::move(stream)), asio::detached);
  };
  veskar::web::Listener listener(raw, options);
  if (!listener.Open(host, port)) return 1;
  asio::co_spawn(*raw[0], Sampler(), asio::detached);
  veskar::web::StartLoopLagProbes(raw);  // /metrics shows the loops as the server's do
  std::printf("listening on %u\n", listener.Port());
  std::fflush(stdout);
  std::vector<std::thread> threads;
  for (auto* io : raw) {
    threads.emplace_back([io] {
      auto work = asio::make_work_guard(*io);  // a loop waits for connections to come
      io->run();
    });
  }
  for (auto& t : threads) t.join();
  return 0;
}
