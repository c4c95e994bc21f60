// End-to-end tests of a player on the web port: the real telnet and web listeners on
// 127.0.0.1 port 0, wired together as the server wires them, the real front end, and
// peers of both kinds. A WebSocket player must be served exactly as a telnet one: the
// same bytes (split into frames), line limit, connection numbers and quota.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "attr/init.h"
#include "comms/client.h"
#include "comms/front_end.h"
#include "comms/leases.h"
#include "comms/listener.h"
#include "config/config.h"
#include "frontend/frontend.h"
#include "log/log.h"
#include "message/buffer.h"
#include "runtime/asio.h"
#include "runtime/runtime.h"
#include "server/server.h"
#include "support/support.h"
#include "web/listener.h"

namespace veskar {
namespace {

namespace fs = std::filesystem;
namespace websocket = boost::beast::websocket;
using namespace std::chrono_literals;
using asio::ip::tcp;

const std::string kPrompt = "\x1b[35m>";
const std::string kAskPassword =
    "\x1b[0mEnter the password for your account ID or just press enter to cancel:\r\n\x1b[35m>";
constexpr unsigned kLoops = 4;

// Waits a few seconds at most for pred; the whole server can take longer than one
// package's test.
bool WaitFor(const std::function<bool()>& pred) { return test_support::WaitFor(pred, 5s); }

// A peer on a loopback connection of its own io_context. Everything received is
// kept; Expect consumes it up to and including the text it waits for.
class Peer {
 public:
  virtual ~Peer() = default;

  // Sends one typed line.
  virtual void Line(std::string_view line) = 0;

  // Reads until text has arrived, the stream ends or the timeout passes. Returns
  // everything up to and including text; on failure returns "" and keeps what
  // arrived.
  std::string Expect(std::string_view text, std::chrono::milliseconds timeout = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t at;
    while ((at = received_.find(text)) == std::string::npos) {
      const auto now = std::chrono::steady_clock::now();
      if (ended_ || now >= deadline) return "";
      ReadMore(deadline - now);
    }
    std::string got = received_.substr(0, at + text.size());
    received_.erase(0, at + text.size());
    return got;
  }

  // Reads until the server ends the stream (or the timeout passes); returns and
  // consumes everything kept.
  std::string ReadToEnd(std::chrono::milliseconds timeout = 3s) {
    Expect(std::string(1, '\0'), timeout);  // never sent: reads to the end
    return std::exchange(received_, "");
  }

  bool Ended() const { return ended_; }

 protected:
  // Starts one read that appends to received_ (or sets ended_), and runs the
  // io_context until it completes or for timeout at most.
  virtual void ReadMore(std::chrono::steady_clock::duration timeout) = 0;

  // Runs io_ until the outstanding read has completed, or for timeout at most.
  void RunRead(std::chrono::steady_clock::duration timeout) {
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (reading_ && io_.run_one_until(deadline) > 0) {
    }
  }

  asio::io_context io_;
  std::string received_;
  bool ended_ = false;
  bool reading_ = false;  // a read is outstanding (it outlives a timeout)
};

// A telnet-style peer: lines end in CR LF.
class TelnetPeer final : public Peer {
 public:
  explicit TelnetPeer(uint16_t port) : socket_(io_) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
  }
  void Line(std::string_view line) override {
    asio::write(socket_, asio::buffer(std::string(line) + "\r\n"));
  }

 private:
  void ReadMore(std::chrono::steady_clock::duration timeout) override {
    if (!reading_) {
      reading_ = true;
      socket_.async_read_some(asio::buffer(buf_), [this](boost::system::error_code ec, size_t n) {
        reading_ = false;
        received_.append(buf_.data(), n);
        if (ec) ended_ = true;
      });
    }
    RunRead(timeout);
  }

  tcp::socket socket_;
  std::array<char, 4096> buf_{};
};

// A peer of the web client: each line is one text frame, and what the server writes
// arrives in text frames.
class WebPeer final : public Peer {
 public:
  // Connects and opens the WebSocket, as a program that is not a browser does (no
  // Origin).
  explicit WebPeer(uint16_t port) : ws_(io_) {
    ws_.next_layer().connect({asio::ip::address_v4::loopback(), port});
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    ws_.text(true);
  }
  void Line(std::string_view line) override { ws_.write(asio::buffer(line)); }
  // Our end's port: the peer address the server sees.
  uint16_t LocalPort() const { return ws_.next_layer().local_endpoint().port(); }
  // The text frames received so far, in order.
  const std::vector<std::string>& Frames() const { return frames_; }

 private:
  void ReadMore(std::chrono::steady_clock::duration timeout) override {
    if (!reading_) {
      reading_ = true;
      ws_.async_read(frame_, [this](boost::system::error_code ec, size_t) {
        reading_ = false;
        if (ec) {
          ended_ = true;
          return;
        }
        frames_.push_back(boost::beast::buffers_to_string(frame_.data()));
        received_ += frames_.back();
        frame_.clear();
      });
    }
    RunRead(timeout);
  }

  websocket::stream<tcp::socket> ws_;
  boost::beast::flat_buffer frame_;
  std::vector<std::string> frames_;
};

class WebSessionTest : public testing::Test {
 protected:
  // As at start-up: the field registry, the buffer pool and the loops.
  static void SetUpTestSuite() {
    config::ResetDefaults();
    attr::Init();
    message::Init();
    runtime::StartPool(kLoops);
  }
  static void TearDownTestSuite() { runtime::StopPool(); }

  void SetUp() override {
    char tmpl[] = "/tmp/veskar-web-session-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "players");
    config::ResetDefaults();
    config::Server.DataDir = dir_.string();
    config::Server.Greeting = "Welcome to the test world!";
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
    comms::InitLeases(16);
    comms::SetFrontEndFactory(frontend::New);
  }

  void TearDown() override {
    web_.reset();
    if (thread_.joinable()) {
      telnet_->Stop();
      thread_.join();
    }
    EXPECT_TRUE(WaitFor([] { return comms::LiveClients() == 0; })) << "a connection never ended";
    comms::SetFrontEndFactory(nullptr);
    log::SetSink(nullptr);
    if (HasFailure()) {
      std::lock_guard lock(log_mu_);
      for (const auto& line : log_) std::fputs(line.c_str(), stderr);
    }
    fs::remove_all(dir_);
    config::ResetDefaults();
  }

  // Starts both listeners once the test has set the configuration, the web one on
  // the loops the suite runs.
  void Start() {
    telnet_ = std::make_unique<comms::Listener>();
    ASSERT_TRUE(telnet_->Open("127.0.0.1", "0"));
    thread_ = std::thread([this] { telnet_->Run(); });
    web_ = std::make_unique<web::Listener>(server::WebOptions(*telnet_));
    ASSERT_TRUE(web_->Open("127.0.0.1", "0"));
  }

  bool Logged(std::string_view text) {
    std::lock_guard lock(log_mu_);
    for (const std::string& l : log_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  bool WaitLogged(std::string_view text) {
    return WaitFor([&] { return Logged(text); });
  }

  fs::path dir_;
  std::unique_ptr<comms::Listener> telnet_;
  std::thread thread_;
  std::unique_ptr<web::Listener> web_;
  std::mutex log_mu_;
  std::vector<std::string> log_;  // guarded by log_mu_
};

// The greeting reaches a WebSocket peer byte for byte as it reaches a telnet peer;
// the connections are numbered in one sequence, and the log names the WebSocket
// peer's address as it does a telnet peer's.
TEST_F(WebSessionTest, GreetingIsTheTelnetGreeting) {
  config::Server.LogClient = true;
  Start();
  TelnetPeer telnet(telnet_->Port());
  const std::string greeting = telnet.Expect(kPrompt);
  ASSERT_NE(greeting, "");
  EXPECT_TRUE(WaitLogged("[0] connection from 127.0.0.1:"));

  WebPeer browser(web_->Port());
  EXPECT_EQ(browser.Expect(kPrompt), greeting);
  EXPECT_TRUE(WaitLogged("[1] connection from 127.0.0.1:" + std::to_string(browser.LocalPort())));

  // Quitting closes the WebSocket as it closes a telnet connection.
  browser.Line("quit");
  EXPECT_NE(browser.ReadToEnd().find("Bye bye..."), std::string::npos);
  EXPECT_TRUE(browser.Ended());
  EXPECT_TRUE(WaitLogged("[1] connection closed"));
}

// A frame is one typed line: up to the line limit it reaches the front end, beyond it
// it is refused as a long telnet line is, and the next frame is handled.
TEST_F(WebSessionTest, LongFrameIsALongLine) {
  Start();
  const struct {
    size_t length;
    std::string reply;
  } cases[] = {
      {comms::Client::kLineBuffer - 1, kAskPassword},
      {comms::Client::kLineBuffer, "\x1b[31m\r\nYou type too much.\r\n\x1b[35m>"},
      {2000, "\x1b[31m\r\nYou type too much.\r\n\x1b[35m>"},
  };
  for (const auto& c : cases) {
    WebPeer browser(web_->Port());
    ASSERT_NE(browser.Expect(kPrompt), "");
    browser.Line(std::string(c.length, 'x'));
    EXPECT_EQ(browser.Expect(kPrompt), c.reply) << c.length;
    if (c.reply != kAskPassword) {
      browser.Line("some-account");
      EXPECT_EQ(browser.Expect(kPrompt), kAskPassword) << c.length;
    }
  }
}

// The web port counts against the telnet port's quota: an address that has used up
// its connections on telnet is refused on the web port with the same line.
TEST_F(WebSessionTest, QuotaCountsBothPorts) {
  config::Quota.Window = 60s;
  Start();
  std::vector<std::unique_ptr<TelnetPeer>> admitted;
  for (int i = 0; i < 4; ++i) {
    admitted.push_back(std::make_unique<TelnetPeer>(telnet_->Port()));
    ASSERT_NE(admitted.back()->Expect(kPrompt), "");
  }
  WebPeer refused(web_->Port());
  EXPECT_EQ(refused.ReadToEnd(), comms::kTooManyConnections);
  EXPECT_TRUE(refused.Ended());
  admitted.clear();
  EXPECT_TRUE(WaitLogged("[3] connection closed"));
  EXPECT_FALSE(Logged("[4]"));
}

}  // namespace
}  // namespace veskar
