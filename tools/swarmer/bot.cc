#include "bot.h"

#include <utility>
#include <variant>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "asio.h"

#include "quote.h"

namespace veskar::swarmer {

using asio::experimental::awaitable_operators::operator||;

namespace {

// Operations report their errors as values, never as exceptions: an exception inside
// "a || b" would be held back until the other side ends.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// The longest response kept: a greeting longer than this fails the login.
constexpr size_t kMaxResponse = 64 * 1024;

// Resolves host and port and connects *socket to the first address that answers.
asio::awaitable<boost::system::error_code> Dial(std::shared_ptr<asio::ip::tcp::socket> socket,
                                                std::string host, std::string port) {
  asio::ip::tcp::resolver resolver(socket->get_executor());
  auto [rec, endpoints] = co_await resolver.async_resolve(host, port, nothrow);
  if (rec) co_return rec;
  auto [cec, endpoint] = co_await asio::async_connect(*socket, endpoints, nothrow);
  co_return cec;
}

// Reads and throws away everything the server sends during a run, until the connection
// fails or is closed. The server's read deadline needs no counterpart here: a read that
// waits long is simply waited for.
asio::awaitable<void> Discard(std::shared_ptr<asio::ip::tcp::socket> socket) {
  char piece[511];
  for (;;) {
    auto [ec, n] = co_await socket->async_read_some(asio::buffer(piece), nothrow);
    if (ec) co_return;
  }
}

}  // namespace

bool IfEq(std::string_view response, std::string_view expected) {
  std::string_view prefix = expected, suffix;
  if (size_t dots = expected.find("..."); dots != std::string_view::npos) {
    prefix = expected.substr(0, dots);
    suffix = expected.substr(dots + 3);
  }
  return response.starts_with(prefix) && response.ends_with(suffix);
}

std::string BotPassword(int64_t number) {
  uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : number;
  return fmt::format("Swarm{}{:07d}", number < 0 ? "M" : "", magnitude);
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

Bot::Bot(asio::any_io_executor executor, int64_t number, const Settings& settings, Log& log,
         Random& random, Tally* tally)
    : settings_(settings),
      log_(log),
      random_(random),
      tally_(tally != nullptr ? *tally : no_tally_),
      id_(fmt::format("BOT{}", number)),
      password_(BotPassword(number)),
      // The base speed is drawn before the steps (members are initialised in order).
      base_speed_(settings.tick * (15 + random.Intn(6))),
      steps_(settings.min_steps +
             (settings.extra_steps > 0 ? random.Intn(settings.extra_steps) : 0)),
      pause_(executor) {}

void Bot::Quit() {
  if (quit_) return;
  quit_ = true;
  if (pausing_) pause_.cancel();
}

asio::awaitable<void> Bot::Runner(std::string host, std::string port) {
  for (;;) {
    std::string error = co_await Connect(host, port);
    if (error.empty()) {
      bool again = co_await Do();
      if (!again) co_return;
      co_await Sleep(settings_.reconnect_pause);
      continue;
    }
    log_.Print("[{}] Error: {}", id_, error);
    // A bot that cannot log in never reaches a step of a run, where it would see the
    // quit signal, so it looks for the signal between its attempts; otherwise the end
    // of the run would wait for it for ever.
    bool quit = co_await PauseUnlessQuit(settings_.retry_pause + settings_.reconnect_pause);
    if (quit) co_return;
  }
}

asio::awaitable<std::string> Bot::Connect(std::string host, std::string port) {
  Close();
  if (connected_before_) ++tally_.reconnections;
  connected_before_ = true;
  std::string error = co_await Login(std::move(host), std::move(port));
  ++(error.empty() ? tally_.logins : tally_.failed_logins);
  co_return error;
}

asio::awaitable<std::string> Bot::Login(std::string host, std::string port) {
  auto executor = co_await asio::this_coro::executor;
  auto socket = std::make_shared<Socket>(executor);
  asio::steady_timer timeout(executor);
  timeout.expires_after(settings_.connect_timeout);
  std::string address = JoinHostPort(host, port);
  auto dialled =
      co_await (Dial(socket, std::move(host), std::move(port)) || timeout.async_wait(nothrow));
  if (dialled.index() == 1) co_return fmt::format("connect to {}: i/o timeout", address);
  if (boost::system::error_code ec = std::get<0>(dialled)) {
    co_return fmt::format("connect to {}: {}", address, ec.message());
  }
  socket_ = std::move(socket);

  struct Step {
    bool send;
    std::string_view text;  // what to send, or the expected reply
    bool timed = false;     // the password sent, or the welcome read: the round trip
  };
  const Step script[] = {
      {false, kAccountPrompt}, {true, id_}, {false, kPasswordPrompt}, {true, password_, true},
      {false, kWelcome, true}, {true, "1"},
  };
  // The login round trip: from the password sent to the welcome read.
  std::chrono::steady_clock::time_point password_sent;
  for (const Step& step : script) {
    std::string error;
    if (step.send) {
      error = co_await Send(std::string(step.text));
      if (step.timed) password_sent = std::chrono::steady_clock::now();
    } else {
      error = co_await Recv(std::string(step.text));
      if (error.empty() && step.timed) {
        tally_.login_round_trips.push_back(std::chrono::steady_clock::now() - password_sent);
      }
    }
    if (!error.empty()) {
      Close();
      co_return error;
    }
  }
  co_return std::string();
}

asio::awaitable<bool> Bot::Do() {
  auto executor = co_await asio::this_coro::executor;
  if (socket_) asio::co_spawn(executor, Discard(socket_), [](std::exception_ptr) {});
  for (int64_t step = 0; step < steps_; ++step) {
    if (quit_) {
      co_await SayGoodbye();
      co_await Sleep(settings_.quit_linger);
      Close();
      co_return false;
    }
    int64_t p = random_.Intn(11);
    int64_t r = random_.Intn(100);
    // One command in ten is social, the others are movement.
    std::string_view command =
        r > 89 ? kSocial[random_.Intn(kSocial.size())] : kMovement[random_.Intn(kMovement.size())];
    std::string error = co_await Send(std::string(command));
    ++(error.empty() ? tally_.commands : tally_.send_errors);
    if (!error.empty()) {
      log_.Print("[{}] {}", id_, error);
      Close();
      co_return true;
    }
    co_await Sleep(settings_.tick * p + base_speed_ - settings_.tick * 5);
  }
  co_await SayGoodbye();
  log_.Print("[{}] Run finished", id_);
  co_await Sleep(settings_.quit_linger);
  Close();
  co_return true;
}

asio::awaitable<std::string> Bot::Send(std::string text) {
  if (!socket_) co_return std::string("write: not connected");
  text += "\r\n";
  asio::steady_timer deadline(socket_->get_executor());
  deadline.expires_after(settings_.io_deadline);
  auto written = co_await (asio::async_write(*socket_, asio::buffer(text), nothrow) ||
                           deadline.async_wait(nothrow));
  if (written.index() == 1) co_return std::string("write: i/o timeout");
  if (auto [ec, n] = std::get<0>(written); ec) co_return "write: " + ec.message();
  co_return std::string();
}

asio::awaitable<std::string> Bot::Recv(std::string expected) {
  buffer_.clear();
  if (!socket_) co_return std::string("read: not connected");
  std::string_view suffix;
  if (size_t dots = expected.find("..."); dots != std::string::npos) {
    suffix = std::string_view(expected).substr(dots + 3);
  }
  asio::steady_timer deadline(socket_->get_executor());
  deadline.expires_after(settings_.io_deadline);
  char piece[512];
  // A response may come in several pieces (a long greeting does not fit into one read),
  // so reading goes on until the data ends as a delivery of the server ends, with its
  // prompt (or with the expected end).
  for (;;) {
    auto read = co_await (socket_->async_read_some(asio::buffer(piece), nothrow) ||
                          deadline.async_wait(nothrow));
    std::string error;
    if (read.index() == 1) {
      error = "read: i/o timeout";
    } else if (auto [ec, n] = std::get<0>(read); ec) {
      error = "read: " + ec.message();
    } else {
      buffer_.append(piece, n);
    }
    if (!error.empty()) {
      // What did arrive is shown as the unexpected response; with nothing, the error.
      if (buffer_.empty()) co_return error;
      break;
    }
    if (buffer_.ends_with(kPromptMark) || (!suffix.empty() && buffer_.ends_with(suffix)) ||
        buffer_.size() >= kMaxResponse) {
      break;
    }
  }
  if (IfEq(buffer_, expected)) co_return std::string();
  co_return fmt::format("[{}] Unexpected response: {}", id_, Quote(buffer_));
}

void Bot::Close() {
  if (!socket_) return;
  boost::system::error_code ignored;
  socket_->shutdown(Socket::shutdown_both, ignored);
  socket_->close(ignored);
  socket_.reset();
}

asio::awaitable<void> Bot::Sleep(std::chrono::nanoseconds d) {
  pause_.expires_after(d);
  co_await pause_.async_wait(nothrow);
}

asio::awaitable<bool> Bot::PauseUnlessQuit(std::chrono::nanoseconds d) {
  if (quit_) co_return true;
  pausing_ = true;
  co_await Sleep(d);
  pausing_ = false;
  co_return quit_;
}

asio::awaitable<void> Bot::SayGoodbye() {
  co_await Send("QUIT");
  co_await Send("0");
}

}  // namespace veskar::swarmer
