// A bounded stress run of the whole connection road: players on telnet and on the
// WebSocket, in a few rooms joined in a ring, talk and move (so what a command shows
// the others crosses the loops) while players leave in every way a connection can
// end: QUIT and 0, a close, a half-close, a reset, mid-game or at a prompt, and come
// back. Afterwards every connection has closed, every lease is back and every account
// is logged out: nothing was left stuck.
//
// The run lasts VESKAR_STRESS_SECONDS seconds (3 unless set; continuous integration
// runs it longer under ThreadSanitizer).
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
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
#include "cmd/cmd.h"
#include "comms/client.h"
#include "comms/front_end.h"
#include "comms/leases.h"
#include "comms/listener.h"
#include "config/config.h"
#include "frontend/accounts.h"
#include "frontend/crypto.h"
#include "frontend/frontend.h"
#include "frontend/game.h"
#include "frontend/save_writer.h"
#include "log/log.h"
#include "message/buffer.h"
#include "runtime/asio.h"
#include "runtime/runtime.h"
#include "server/server.h"
#include "support/support.h"
#include "web/listener.h"
#include "zones/loader.h"

namespace veskar {
namespace {

namespace fs = std::filesystem;
namespace websocket = boost::beast::websocket;
using namespace std::chrono_literals;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const std::string kPrompt = "\x1b[35m>";
constexpr unsigned kLoops = 4;
constexpr int kPlayers = 12;
constexpr int kLeases = 64;
// Replies under ThreadSanitizer on a busy machine can take a while; a reply that
// takes longer than this is a connection stuck.
constexpr auto kReplyTimeout = 20s;

const char* kZone =
    "Ref: RING\nZone: Stress Ring\n\nThree rooms in a ring.\n%%\n"
    "Ref: R1\nName: Red Room\nStart:\nExits: E→R2 W→R3\n\nA red room.\n%%\n"
    "Ref: R2\nName: Green Room\nStart:\nExits: E→R3 W→R1\n\nA green room.\n%%\n"
    "Ref: R3\nName: Blue Room\nStart:\nExits: E→R1 W→R2\n\nA blue room.\n";

// How a connection ends.
enum class Ending { kQuit, kClose, kHalfClose, kReset };

// One player's connection, telnet or WebSocket, on an io_context of its own.
// Reads happen only inside Expect, which keeps what arrived.
class Conn {
 public:
  virtual ~Conn() = default;
  virtual bool Line(std::string_view line) = 0;
  // Ends the connection from our side as ending says (kQuit is the caller's).
  virtual void End(Ending ending) = 0;

  // Reads until text arrives; false when the stream ends or kReplyTimeout passes.
  bool Expect(std::string_view text) {
    const auto deadline = Clock::now() + kReplyTimeout;
    while (received_.find(text) == std::string::npos) {
      if (ended_ || Clock::now() >= deadline) return false;
      ReadMore(deadline);
    }
    const size_t end = received_.find(text) + text.size();
    last_ = received_.substr(0, end);
    received_.erase(0, end);
    return true;
  }
  // What the last Expect that succeeded consumed.
  const std::string& Last() const { return last_; }
  bool Say(std::string_view line) { return Line(line) && Expect(kPrompt); }
  // Reads until the server ends the stream; false when it does not in time.
  bool ReadToEnd() {
    Expect(std::string(1, '\0'));  // never sent
    return ended_;
  }

 protected:
  virtual void ReadMore(Clock::time_point deadline) = 0;

  void RunRead(Clock::time_point deadline) {
    io_.restart();
    while (reading_ && io_.run_one_until(deadline) > 0) {
    }
  }

  asio::io_context io_;
  std::string received_;
  std::string last_;
  bool ended_ = false;
  bool reading_ = false;
};

// Drops the connection's socket as the ending says.
void EndSocket(tcp::socket& s, Ending ending) {
  boost::system::error_code ec;
  if (ending == Ending::kHalfClose) {
    s.shutdown(tcp::socket::shutdown_send, ec);
    return;  // the server's close ends the rest
  }
  if (ending == Ending::kReset) s.set_option(asio::socket_base::linger(true, 0), ec);
  s.close(ec);
}

class TelnetConn final : public Conn {
 public:
  explicit TelnetConn(uint16_t port) : socket_(io_) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
  }
  bool Line(std::string_view line) override {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(std::string(line) + "\r\n"), ec);
    return !ec;
  }
  void End(Ending ending) override { EndSocket(socket_, ending); }

 private:
  void ReadMore(Clock::time_point deadline) override {
    if (!reading_) {
      reading_ = true;
      socket_.async_read_some(asio::buffer(buf_), [this](boost::system::error_code ec, size_t n) {
        reading_ = false;
        received_.append(buf_.data(), n);
        if (ec) ended_ = true;
      });
    }
    RunRead(deadline);
  }

  tcp::socket socket_;
  std::array<char, 4096> buf_{};
};

class WebConn final : public Conn {
 public:
  explicit WebConn(uint16_t port) : ws_(io_) {
    ws_.next_layer().connect({asio::ip::address_v4::loopback(), port});
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    ws_.text(true);
  }
  bool Line(std::string_view line) override {
    boost::system::error_code ec;
    ws_.write(asio::buffer(line), ec);
    return !ec;
  }
  void End(Ending ending) override { EndSocket(ws_.next_layer(), ending); }

 private:
  void ReadMore(Clock::time_point deadline) override {
    if (!reading_) {
      reading_ = true;
      ws_.async_read(frame_, [this](boost::system::error_code ec, size_t) {
        reading_ = false;
        if (ec) {
          ended_ = true;
          return;
        }
        received_ += boost::beast::buffers_to_string(frame_.data());
        frame_.clear();
      });
    }
    RunRead(deadline);
  }

  websocket::stream<tcp::socket> ws_;
  boost::beast::flat_buffer frame_;
};

std::string AccountId(int i) { return "StressAcct" + std::to_string(10 + i); }
std::string CharacterName(int i) { return std::string("Player") + static_cast<char>('a' + i); }

class StressTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    config::ResetDefaults();
    attr::Init();
    message::Init();
    runtime::StartPool(kLoops);
  }
  static void TearDownTestSuite() { runtime::StopPool(); }

  void SetUp() override {
    char tmpl[] = "/tmp/veskar-stress-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "players");
    fs::create_directory(dir_ / "zones");
    std::ofstream(dir_ / "zones" / "ring.vsk") << kZone;
    config::ResetDefaults();
    config::Server.DataDir = dir_.string();
    config::Quota.Window = 0s;  // every connection comes from 127.0.0.1
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      if (line.find("connection closed") != std::string::npos) ++closed_;
      if (line.find("CLIENT PANICKED") != std::string::npos) panics_.emplace_back(line);
    });
    cmd::Init();
    frontend::Init();
    zones::Load();
    comms::InitLeases(kLeases);
    comms::SetFrontEndFactory(frontend::New);
    telnet_ = std::make_unique<comms::Listener>();
    ASSERT_TRUE(telnet_->Open("127.0.0.1", "0"));
    thread_ = std::thread([this] { telnet_->Run(); });
    web_ = std::make_unique<web::Listener>(server::WebOptions(*telnet_));
    ASSERT_TRUE(web_->Open("127.0.0.1", "0"));
  }

  void TearDown() override {
    web_.reset();
    telnet_->Stop();
    thread_.join();
    comms::SetFrontEndFactory(nullptr);
    frontend::WaitWritesForTesting();
    log::SetSink(nullptr);
    zones::UnloadForTesting();
    fs::remove_all(dir_);
    config::ResetDefaults();
  }

  // A new connection of the kind asked for, greeted, at the account prompt.
  std::unique_ptr<Conn> Connect(bool web) {
    ++connections_;
    std::unique_ptr<Conn> c;
    if (web) {
      c = std::make_unique<WebConn>(web_->Port());
    } else {
      c = std::make_unique<TelnetConn>(telnet_->Port());
    }
    if (!c->Expect(kPrompt)) return nullptr;
    return c;
  }

  // Logs player i in and enters the game; false when the connection failed. An
  // account whose last connection is still closing is refused, and tried again.
  bool Enter(int i, bool web, std::unique_ptr<Conn>* out) {
    for (;;) {
      std::unique_ptr<Conn> c = Connect(web);
      if (!c || !c->Say(AccountId(i)) || !c->Say("stress-password")) return false;
      if (c->Last().find("Welcome back") == std::string::npos) {
        std::this_thread::sleep_for(5ms);  // not logged out yet
        continue;
      }
      if (!c->Say("1")) return false;
      *out = std::move(c);
      return true;
    }
  }

  fs::path dir_;
  std::unique_ptr<comms::Listener> telnet_;
  std::thread thread_;
  std::unique_ptr<web::Listener> web_;
  std::mutex log_mu_;
  int closed_ = 0;                   // guarded by log_mu_: "connection closed" lines
  std::vector<std::string> panics_;  // guarded by log_mu_
  std::atomic<int> connections_{0};
};

TEST_F(StressTest, EveryConnectionEndsAndEveryAccountLogsOut) {
  const char* env = std::getenv("VESKAR_STRESS_SECONDS");
  const auto run_for = std::chrono::seconds(env ? std::atoi(env) : 3);

  // The accounts, made one after the other.
  for (int i = 0; i < kPlayers; ++i) {
    std::unique_ptr<Conn> c = Connect(i % 2 == 1);
    ASSERT_NE(c, nullptr);
    for (const std::string& line : {std::string(), AccountId(i), std::string("stress-password"),
                                    std::string("stress-password"), CharacterName(i)})
      ASSERT_TRUE(c->Say(line)) << line;
    ASSERT_TRUE(c->Say("f"));
    ASSERT_TRUE(c->Line("0"));
    ASSERT_TRUE(c->ReadToEnd());
  }

  std::atomic<int> stuck{0}, sessions{0};
  const auto deadline = Clock::now() + run_for;
  std::vector<std::thread> players;
  for (int i = 0; i < kPlayers; ++i) {
    players.emplace_back([&, i] {
      std::mt19937 random(static_cast<unsigned>(i));
      static const char* kCommands[] = {"SAY hello there", "LOOK", "E", "W", "SHOUT hey", "LOOK"};
      bool web = i % 2 == 1;
      while (Clock::now() < deadline) {
        web = !web;
        std::unique_ptr<Conn> c;
        if (!Enter(i, web, &c)) {
          ++stuck;
          continue;
        }
        ++sessions;
        const int commands = static_cast<int>(random() % 12);
        bool ok = true;
        for (int n = 0; n < commands && ok; ++n) {
          ok = c->Say(kCommands[random() % std::size(kCommands)]);
        }
        if (!ok) {
          ++stuck;
          continue;
        }
        switch (random() % 5) {
          case 0:  // QUIT, then leave from the menu
            if (!c->Say("QUIT") || !c->Line("0") || !c->ReadToEnd()) ++stuck;
            break;
          case 1:  // QUIT, then vanish at the menu, or leave it and vanish at once
            c->Line("QUIT");
            if (random() % 2) {
              c->Expect(kPrompt);
              c->Line("0");
            }
            c->End(random() % 2 ? Ending::kReset : Ending::kHalfClose);
            break;
          case 2:
            c->End(Ending::kClose);
            break;
          case 3:
            c->End(Ending::kHalfClose);
            if (!c->ReadToEnd()) ++stuck;
            break;
          default:
            c->End(Ending::kReset);
            break;
        }
      }
    });
  }
  for (std::thread& t : players) t.join();

  EXPECT_EQ(stuck.load(), 0) << "a connection stopped answering";
  EXPECT_GT(sessions.load(), kPlayers);
  EXPECT_TRUE(test_support::WaitFor([] { return comms::LiveClients() == 0; }, 30s))
      << comms::LiveClients() << " connections never ended";
  EXPECT_EQ(comms::LeasesFree(), kLeases);
  frontend::WaitWritesForTesting();
  for (int i = 0; i < kPlayers; ++i) {
    EXPECT_FALSE(frontend::LoggedIn().Contains(frontend::AccountKey(AccountId(i)))) << i;
  }
  std::lock_guard lock(log_mu_);
  EXPECT_EQ(closed_, connections_.load());
  EXPECT_TRUE(panics_.empty()) << panics_.front();
}

}  // namespace
}  // namespace veskar
