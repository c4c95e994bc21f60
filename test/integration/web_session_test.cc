// End-to-end tests of a player on the web port: the real telnet and web listeners on
// 127.0.0.1 port 0, wired together as the server wires them, the real front end, and
// peers of both kinds. A WebSocket player must be served exactly as a telnet one: the
// same bytes (split into frames), line limit, connection numbers and quota; over TLS
// (https and wss) too.
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>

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
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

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
#include "runtime/tls.h"
#include "server/server.h"
#include "support/support.h"
#include "web/assets.h"
#include "web/listener.h"

namespace veskar {
namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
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

// A peer of the web client over the WebSocket ws (plain or over TLS): each line is
// one text frame, and what the server writes arrives in text frames.
template <class Ws>
class WebPeerOver : public Peer {
 public:
  void Line(std::string_view line) override { ws_.write(asio::buffer(line)); }
  // Our end's port: the peer address the server sees.
  uint16_t LocalPort() { return beast::get_lowest_layer(ws_).local_endpoint().port(); }
  // The text frames received so far, in order.
  const std::vector<std::string>& Frames() const { return frames_; }

 protected:
  template <class... Args>
  explicit WebPeerOver(Args&... args) : ws_(io_, args...) {}

  // Opens the WebSocket on a connected stream, as a program that is not a browser
  // does (no Origin).
  void Open(uint16_t port) {
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    ws_.text(true);
  }

  Ws ws_;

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
        frames_.push_back(beast::buffers_to_string(frame_.data()));
        received_ += frames_.back();
        frame_.clear();
      });
    }
    RunRead(timeout);
  }

  beast::flat_buffer frame_;
  std::vector<std::string> frames_;
};

// A web peer over ws://.
class WebPeer final : public WebPeerOver<websocket::stream<tcp::socket>> {
 public:
  explicit WebPeer(uint16_t port) {
    ws_.next_layer().connect({asio::ip::address_v4::loopback(), port});
    Open(port);
  }
};

// The common name of the certificate that the peer of ssl showed.
std::string Subject(SSL* ssl) {
  X509* cert = SSL_get1_peer_certificate(ssl);
  char name[256] = {};
  if (cert)
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
  X509_free(cert);
  return name;
}

// A client context that trusts only the certificate at ca: a finished handshake
// proves which certificate the server showed.
ssl::context TrustOnly(const std::string& ca) {
  ssl::context ctx(ssl::context::tls_client);
  ctx.set_verify_mode(ssl::verify_peer);
  ctx.load_verify_file(ca);
  return ctx;
}

// A web peer over wss://, trusting what ctx trusts (ctx must outlive it).
class TlsWebPeer final : public WebPeerOver<websocket::stream<ssl::stream<tcp::socket>>> {
 public:
  TlsWebPeer(uint16_t port, ssl::context& ctx) : WebPeerOver(ctx) {
    beast::get_lowest_layer(ws_).connect({asio::ip::address_v4::loopback(), port});
    ws_.next_layer().handshake(ssl::stream_base::client);
    subject_ = Subject(ws_.next_layer().native_handle());
    version_ = SSL_get_version(ws_.next_layer().native_handle());
    Open(port);
  }
  const std::string& subject() const { return subject_; }
  const std::string& version() const { return version_; }

 private:
  std::string subject_, version_;
};

// What an https GET of path gets, and whether the server then closed TLS cleanly (its
// closing alert, which tells the client the response is whole).
struct HttpsResult {
  http::response<http::string_body> res;
  std::string subject;
  bool clean_close = false;
};

HttpsResult HttpsGet(uint16_t port, ssl::context& ctx, const std::string& path) {
  asio::io_context io;
  ssl::stream<tcp::socket> stream(io, ctx);
  stream.next_layer().connect({asio::ip::address_v4::loopback(), port});
  stream.handshake(ssl::stream_base::client);
  HttpsResult out;
  out.subject = Subject(stream.native_handle());
  http::request<http::empty_body> req{http::verb::get, path, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.keep_alive(false);
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::read(stream, buffer, out.res);
  boost::system::error_code ec;
  stream.shutdown(ec);
  out.clean_close = !ec;
  return out;
}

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
  // the loops the suite runs, with the server's options as adjust changes them.
  void Start(const std::function<void(web::ListenerOptions&)>& adjust = nullptr) {
    telnet_ = std::make_unique<comms::Listener>();
    ASSERT_TRUE(telnet_->Open("127.0.0.1", "0"));
    thread_ = std::thread([this] { telnet_->Run(); });
    web::ListenerOptions options = server::WebOptions(*telnet_);
    if (adjust) adjust(options);
    web_ = std::make_unique<web::Listener>(std::move(options));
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

// With tls the web port speaks https and wss only: the page as over http, and a
// WebSocket whose greeting is the telnet port's byte for byte, numbered in the same
// sequence; a plain ws:// client gets no WebSocket there.
TEST_F(WebSessionTest, TlsWebPortServesThePageAndTheTelnetGreeting) {
  test_support::TestCert cert("web.test");
  ASSERT_TRUE(cert.ok);
  ASSERT_EQ(runtime::LoadTls(cert.cert, cert.key), "");
  config::Server.LogClient = true;
  Start([](web::ListenerOptions& o) { o.tls = true; });
  EXPECT_TRUE(WaitLogged("Accepting web connections on: 127.0.0.1:" + std::to_string(web_->Port()) +
                         " (https)"));
  ssl::context trust = TrustOnly(cert.cert);

  HttpsResult page = HttpsGet(web_->Port(), trust, "/");
  EXPECT_EQ(page.subject, "web.test");
  EXPECT_EQ(page.res.result(), http::status::ok);
  const web::Asset* index = web::FindAsset("/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(page.res[http::field::content_type], index->type);
  EXPECT_EQ(page.res.body(), index->body);
  EXPECT_TRUE(page.clean_close) << "no closing alert after the response";

  TelnetPeer telnet(telnet_->Port());
  const std::string greeting = telnet.Expect(kPrompt);
  ASSERT_NE(greeting, "");
  TlsWebPeer browser(web_->Port(), trust);
  EXPECT_EQ(browser.subject(), "web.test");
  EXPECT_TRUE(browser.version() == "TLSv1.3" || browser.version() == "TLSv1.2")
      << browser.version();
  EXPECT_EQ(browser.Expect(kPrompt), greeting);
  EXPECT_TRUE(WaitLogged("[1] connection from 127.0.0.1:" + std::to_string(browser.LocalPort())));
  browser.Line("quit");
  EXPECT_NE(browser.ReadToEnd().find("Bye bye..."), std::string::npos);
  EXPECT_TRUE(browser.Ended());

  EXPECT_ANY_THROW(WebPeer plain(web_->Port()));
}

// A wss player plays on while other peers fail their handshakes: a new certificate
// shows at the next handshake; a peer that sends garbage instead of a handshake is
// closed with nothing said, one that stops half way at the head timeout, and one
// address may have only its share of handshakes under way.
TEST_F(WebSessionTest, TlsHandshakesThatFailCostOnlyTheirPeer) {
  test_support::TestCert first("first.test"), second("second.test");
  ASSERT_TRUE(first.ok && second.ok);
  ASSERT_EQ(runtime::LoadTls(first.cert, first.key), "");
  config::Server.LogClient = true;
  constexpr auto kHead = 1500ms;
  Start([&](web::ListenerOptions& o) {
    o.tls = true;
    o.head_timeout = kHead;
    o.max_per_address = 2;
  });
  ssl::context trust_first = TrustOnly(first.cert);
  TlsWebPeer player(web_->Port(), trust_first);
  ASSERT_NE(player.Expect(kPrompt), "");  // a player now: its place given back

  // A renewed certificate: the next handshake shows it, the player stays.
  ASSERT_EQ(runtime::LoadTls(second.cert, second.key), "");
  ssl::context trust_second = TrustOnly(second.cert);
  EXPECT_EQ(HttpsGet(web_->Port(), trust_second, "/").subject, "second.test");
  player.Line("");
  EXPECT_NE(player.Expect(kPrompt), "");

  // Plain HTTP where the handshake should be: no plain answer, closed at once.
  test_support::LoopbackSocket garbage(web_->Port(), 3 * kHead);
  garbage.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  char buf[256];
  errno = 0;
  const long got = garbage.Recv(buf, sizeof buf);
  EXPECT_LE(got, 0) << std::string(buf, got > 0 ? got : 0);
  EXPECT_NE(errno, EAGAIN);  // closed by the server, not by our own time-out
  EXPECT_TRUE(WaitLogged("web: TLS handshake failed from 127.0.0.1:"));

  // Two stalled handshakes fill the address's share; a third is closed at once.
  const auto start = std::chrono::steady_clock::now();
  test_support::LoopbackSocket stalled(web_->Port(), 3 * kHead);
  stalled.Send(std::string("\x16\x03\x01\x00\xff\x01", 6));  // a ClientHello's start
  test_support::LoopbackSocket silent(web_->Port(), 3 * kHead);
  test_support::LoopbackSocket extra(web_->Port(), 3 * kHead);
  errno = 0;
  EXPECT_LE(extra.Recv(buf, 1), 0);
  EXPECT_NE(errno, EAGAIN);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHead);

  // The player is answered while they wait; they are closed at the head timeout.
  player.Line("");
  EXPECT_NE(player.Expect(kPrompt), "");
  errno = 0;
  EXPECT_LE(stalled.Recv(buf, 1), 0);
  EXPECT_NE(errno, EAGAIN);
  errno = 0;
  EXPECT_LE(silent.Recv(buf, 1), 0);
  EXPECT_NE(errno, EAGAIN);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, kHead - 200ms);
  EXPECT_LT(waited, 2 * kHead);
  player.Line("");
  EXPECT_NE(player.Expect(kPrompt), "");
  EXPECT_EQ(comms::LiveClients(), 1);
}

}  // namespace
}  // namespace veskar
