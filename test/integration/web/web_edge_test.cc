// End-to-end tests of the web port's edges: peers that vanish right after leaving,
// peers that hold connections open without a request, and accepts that fail. The
// real telnet and web listeners run on 127.0.0.1 port 0, wired together as the server
// wires them, with the real front end.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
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
// Fewer loops than the machine has, so that a connection dealt to a loop that does
// not run would never be greeted.
constexpr unsigned kLoops = 2;

bool WaitFor(const std::function<bool()>& pred) { return test_support::WaitFor(pred, 5s); }

// Gives reads on a socket a deadline, so that a reply that never comes fails the
// test instead of hanging it.
void SetReadTimeout(tcp::socket& socket) {
  timeval tv{5, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// A telnet peer: reads until a text arrives.
class TelnetPeer {
 public:
  explicit TelnetPeer(asio::io_context& io, uint16_t port) : socket_(io) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
    SetReadTimeout(socket_);
  }
  // Reads until text has arrived; returns everything read, or "" when the stream
  // ended or went quiet first.
  std::string Expect(std::string_view text) {
    std::string got;
    std::array<char, 4096> buf;
    while (got.find(text) == std::string::npos) {
      boost::system::error_code ec;
      const size_t n = socket_.read_some(asio::buffer(buf), ec);
      if (ec) return "";
      got.append(buf.data(), n);
    }
    return got;
  }

 private:
  tcp::socket socket_;
};

// A peer of the web client: each line one text frame.
class WebPeer {
 public:
  explicit WebPeer(asio::io_context& io, uint16_t port) : ws_(io) {
    ws_.next_layer().connect({asio::ip::address_v4::loopback(), port});
    SetReadTimeout(ws_.next_layer());
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    ws_.text(true);
  }
  void Line(std::string_view line) { ws_.write(asio::buffer(line)); }
  // Reads frames until their text holds kPrompt; returns it, or "" on an error.
  std::string Expect() {
    std::string got;
    while (got.find(kPrompt) == std::string::npos) {
      boost::beast::flat_buffer frame;
      boost::system::error_code ec;
      ws_.read(frame, ec);
      if (ec) return "";
      got += boost::beast::buffers_to_string(frame.data());
    }
    return got;
  }
  std::string Say(std::string_view line) {
    Line(line);
    return Expect();
  }
  // Ends our direction of the TCP stream without a closing handshake.
  void HalfClose() { ws_.next_layer().shutdown(tcp::socket::shutdown_send); }
  // Resets the connection.
  void Reset() {
    ws_.next_layer().set_option(asio::socket_base::linger(true, 0));
    ws_.next_layer().close();
  }

 private:
  websocket::stream<tcp::socket> ws_;
};

class WebEdgeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    config::ResetDefaults();
    attr::Init();
    message::Init();
    runtime::StartPool(kLoops);
  }
  static void TearDownTestSuite() { runtime::StopPool(); }

  void SetUp() override {
    char tmpl[] = "/tmp/veskar-web-edge-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "players");
    config::ResetDefaults();
    config::Server.DataDir = dir_.string();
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
    EXPECT_TRUE(WaitFor([] { return comms::LeasesFree() == 16; })) << "a lease was kept";
    comms::SetFrontEndFactory(nullptr);
    log::SetSink(nullptr);
    if (HasFailure()) {
      std::lock_guard lock(log_mu_);
      for (const auto& line : log_) std::fputs(line.c_str(), stderr);
    }
    fs::remove_all(dir_);
    config::ResetDefaults();
  }

  // Starts both listeners as the server does, the web one on the running loops;
  // tune may set the telnet listener up before it runs.
  void Start(const std::function<void(comms::Listener&)>& tune = {},
             const std::function<void(web::ListenerOptions&)>& tune_web = {}) {
    telnet_ = std::make_unique<comms::Listener>();
    ASSERT_TRUE(telnet_->Open("127.0.0.1", "0"));
    if (tune) tune(*telnet_);
    thread_ = std::thread([this] { telnet_->Run(); });
    web::ListenerOptions options = server::WebOptions(*telnet_);
    if (tune_web) tune_web(options);
    web_ = std::make_unique<web::Listener>(std::move(options));
    ASSERT_TRUE(web_->Open("127.0.0.1", "0"));
  }

  size_t LinesWith(std::string_view text) {
    std::lock_guard lock(log_mu_);
    return std::count_if(log_.begin(), log_.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  bool WaitLogged(std::string_view text) {
    return WaitFor([&] { return LinesWith(text) > 0; });
  }

  asio::io_context io_;  // the peers'
  fs::path dir_;
  std::unique_ptr<comms::Listener> telnet_;
  std::thread thread_;
  std::unique_ptr<web::Listener> web_;
  std::mutex log_mu_;
  std::vector<std::string> log_;  // Guarded by log_mu_.
};

// The CPU time the whole process has used so far.
std::chrono::nanoseconds ProcessCpu() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// A WebSocket that ends right after its player leaves, by QUIT at the account prompt
// or 0 at the menu, half-closed or reset: the connection logs its end at once (not
// when the ten-minute idle deadline comes), gives back its lease, and leaves no loop
// busy. A stream that reported its later writes as cancelled had the client re-issue
// its write for ever, one loop at full speed and the connection never ending.
TEST_F(WebEdgeTest, PeerGoneRightAfterLeavingEndsTheConnection) {
  struct Case {
    const char* name;
    bool from_menu;
    bool reset;
  } cases[] = {
      {"quit, half-close", false, false},
      {"quit, reset", false, true},
      {"menu 0, half-close", true, false},
  };
  Start();
  int seq = 0;
  for (const Case& c : cases) {
    std::chrono::steady_clock::time_point gone;
    {
      WebPeer browser(io_, web_->Port());
      ASSERT_NE(browser.Expect(), "") << c.name;
      if (c.from_menu) {
        const std::string id = fmt::format("gone-account-{}", seq);
        for (std::string_view line :
             {std::string_view(), std::string_view(id), std::string_view("password12"),
              std::string_view("password12"), std::string_view("Gina")})
          ASSERT_NE(browser.Say(line), "") << c.name << ": " << line;
        ASSERT_NE(browser.Say("m").find("Select an option:"), std::string::npos) << c.name;
        browser.Line("0");
      } else {
        browser.Line("quit");
      }
      if (c.reset) {
        browser.Reset();
      } else {
        browser.HalfClose();
      }
      gone = std::chrono::steady_clock::now();
      // Within a second: nothing but the peer's going can end it that soon.
      EXPECT_TRUE(test_support::WaitFor(
          [&] { return LinesWith(fmt::format("[{}] connection closed", seq)) > 0; }, 1s))
          << c.name;
      EXPECT_TRUE(test_support::WaitFor(
          [] { return comms::LiveClients() == 0 && comms::LeasesFree() == 16; }, 1s))
          << c.name;
      RecordProperty(fmt::format("closed_after_ms_{}", seq),
                     static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - gone)
                                          .count()));
    }
    // Nothing runs once the connection is gone: a loop re-issuing a write would use
    // the whole of the pause.
    const auto cpu_before = ProcessCpu();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(ProcessCpu() - cpu_before, 100ms) << c.name << ": a loop is still busy";
    ++seq;
  }
}

// Web connections go to the loops that run, in one turn with telnet's: more of them
// than there are running loops are all greeted, on a running loop.
TEST_F(WebEdgeTest, WebConnectionsGoToTheRunningLoops) {
  std::mutex mu;
  std::vector<runtime::Loop*> loops;
  Start({}, [&](web::ListenerOptions& options) {
    options.on_session = [&mu, &loops, inner = options.on_session](auto stream) {
      {
        std::lock_guard lock(mu);
        loops.push_back(runtime::CurrentLoop());
      }
      inner(std::move(stream));
    };
  });
  for (size_t i = 0; i < runtime::Loops().size() + 1; ++i) {
    WebPeer browser(io_, web_->Port());
    ASSERT_NE(browser.Expect(), "") << i;
  }
  std::lock_guard lock(mu);
  for (runtime::Loop* loop : loops) {
    ASSERT_NE(loop, nullptr);
    EXPECT_LT(loop->Index(), kLoops);
  }
}

// Keeps the process's soft descriptor limit at limit for its life, then puts it back.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// The descriptors the process has open now.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Many connections to the web port from one address that each send one byte and
// then nothing cannot use up the descriptors: the server keeps only its share of them
// open, and a telnet peer is still greeted. The peers' own sockets count against the
// same limit here, so the limit leaves room for them and little more.
TEST_F(WebEdgeTest, IdleWebConnectionsLeaveTelnetItsDescriptors) {
  constexpr size_t kIdle = 250;
  DescriptorLimit limit(OpenDescriptors() + kIdle + 60);
  ASSERT_TRUE(limit.ok());
  Start();
  std::vector<tcp::socket> idle;
  for (size_t i = 0; i < kIdle; ++i) {
    idle.emplace_back(io_);
    boost::system::error_code ec;
    idle.back().connect({asio::ip::address_v4::loopback(), web_->Port()}, ec);
    ASSERT_FALSE(ec) << i << ": " << ec.message();
    asio::write(idle.back(), asio::buffer(std::string_view("G")), ec);
  }
  TelnetPeer telnet(io_, telnet_->Port());
  EXPECT_NE(telnet.Expect(kPrompt), "");
  EXPECT_EQ(LinesWith("Error accepting connection"), 0u);
}

// Accepts that fail for want of descriptors pause both listeners, which log the
// episode once each and then take the waiting peers.
TEST_F(WebEdgeTest, FailedAcceptsBackOffAndLogOnce) {
  std::atomic<int> telnet_failures{6};
  std::atomic<int> web_failures{6};
  auto failing = [](std::atomic<int>* left) {
    return [left]() -> boost::system::error_code {
      if (left->load() > 0 && left->fetch_sub(1) > 0)
        return {EMFILE, boost::system::system_category()};
      return {};
    };
  };
  Start(
      [&](comms::Listener& telnet) { telnet.SetAcceptFaultForTesting(failing(&telnet_failures)); },
      [&](web::ListenerOptions& options) { options.accept_fault = failing(&web_failures); });
  TelnetPeer telnet(io_, telnet_->Port());
  EXPECT_NE(telnet.Expect(kPrompt), "");
  WebPeer browser(io_, web_->Port());
  EXPECT_NE(browser.Expect(), "");
  EXPECT_LE(telnet_failures.load(), 0);
  EXPECT_LE(web_failures.load(), 0);
  EXPECT_EQ(LinesWith("Error accepting connection: Too many open files"), 1u);
  EXPECT_EQ(LinesWith("web accept failed: Too many open files"), 1u);
}

}  // namespace
}  // namespace veskar
