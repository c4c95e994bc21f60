// Tests of the web listener and the WebSocket bridge, over loopback: a real listener
// on port 0, with Beast's synchronous clients standing in for the browser.
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "config/config.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "web/assets.h"
#include "web/counters.h"
#include "web/history.h"
#include "web/listener.h"
#include "web/websocket_stream.h"

// g++ 12 wrongly reports that a coroutine frame with Asio's sized operator delete was
// allocated by a mismatched operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace veskar::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// A listener on 127.0.0.1 port 0 whose WebSocket sessions run Bridge: what the
// server side reads is recorded chunk by chunk, and each complete line comes back as
// "got:" and the line, written as two buffers.
class WebTest : public ::testing::Test {
 protected:
  // Lets a fixture change the listener's options before it opens.
  virtual void Tune(ListenerOptions& /*options*/) {}

  void SetUp() override {
    ListenerOptions options;
    options.on_session = [this](std::shared_ptr<WebSocketStream> s) {
      auto ex = s->GetExecutor();
      asio::co_spawn(ex, Bridge(this, std::move(s)), asio::detached);
    };
    options.refuse = [this](const std::string& ip) -> std::optional<std::string> {
      if (refuse_ && ip == "127.0.0.1") return "Too many connections.";
      return std::nullopt;
    };
    options.history = &history_;
    Tune(options);
    listener_.emplace(std::vector<asio::io_context*>{&server_io_}, std::move(options));
    ASSERT_TRUE(listener_->Open("127.0.0.1", "0"));
    thread_ = std::thread([this] { server_io_.run(); });
  }

  void TearDown() override {
    listener_->Stop();
    work_.reset();
    // run() returns once stopped, whatever sessions are still open, so the join cannot hang on
    // them. The join must come before any member is destroyed, because Bridge and the listener's
    // callbacks use the fixture from that thread.
    server_io_.stop();
    thread_.join();
  }

  static asio::awaitable<void> Bridge(WebTest* t, std::shared_ptr<WebSocketStream> s) {
    std::string pending;
    std::array<char, 512> buf;
    for (;;) {
      auto [ec, n] = co_await s->ReadSome(asio::buffer(buf.data(), t->read_size_));
      {
        std::lock_guard lock(t->mu_);
        if (n > 0) t->chunks_.emplace_back(buf.data(), n);
        if (ec) t->read_error_ = ec;
      }
      t->cv_.notify_all();
      if (ec) {
        // Whatever ended the stream is what later writes must be told.
        for (int i = 0; i < 2; ++i) {
          std::vector<asio::const_buffer> out = {asio::buffer(std::string_view("late"))};
          auto [write_ec, ignored] = co_await WriteAll(*s, std::move(out));
          std::lock_guard lock(t->mu_);
          t->late_write_errors_.push_back(write_ec);
        }
        t->cv_.notify_all();
        co_return;
      }
      pending.append(buf.data(), n);
      for (size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        if (line == "bye") {
          std::vector<asio::const_buffer> out = {asio::buffer(std::string_view("Bye bye..."))};
          co_await WriteAll(*s, std::move(out));
          s->ShutdownSend();
          co_return;
        }
        std::string reply = line == "bad" ? "a\xff"
                                            "b"
                                          : line;
        if (line == "cancel") {
          // As the idle deadline does: a waiting read is cancelled, and the stream
          // must still carry the farewell and later input.
          asio::post(s->GetExecutor(), [s] { s->Cancel(); });
          auto [cancel_ec, ignored] = co_await s->ReadSome(asio::buffer(buf.data(), 1));
          reply = cancel_ec == asio::error::operation_aborted ? "cancelled" : cancel_ec.message();
        }
        std::vector<asio::const_buffer> out = {asio::buffer(std::string_view("got:")),
                                               asio::buffer(reply)};
        co_await WriteAll(*s, std::move(out));
      }
    }
  }

  // Waits until the server side has read n chunks or an error; returns the chunks.
  std::vector<std::string> WaitForChunks(size_t n) {
    std::unique_lock lock(mu_);
    // With n of 0 the condition already holds and nothing is waited for. After ten seconds the
    // wait gives up, so callers should check how many chunks they got.
    cv_.wait_for(lock, std::chrono::seconds(10),
                 [&] { return chunks_.size() >= n || read_error_; });
    return chunks_;
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(listener_->Port()); }

  // client_io_ is never run: the clients make only blocking calls, which need no event loop.
  tcp::socket Connect() {
    tcp::socket socket(client_io_);
    socket.connect({asio::ip::make_address("127.0.0.1"), listener_->Port()});
    return socket;
  }

  // Opens a new connection for each request and sends target just as given, without resolving dots
  // or decoding escapes, so odd paths reach the server unchanged.
  http::response<http::string_body> Request(http::verb method, std::string target) {
    tcp::socket socket = Connect();
    http::request<http::empty_body> req{method, target, 11};
    req.set(http::field::host, Host());
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A HEAD response may announce a Content-Length but sends no body; without this the parser
    // would wait for bytes that never come.
    parser.skip(method == http::verb::head);
    parser.body_limit(4 * 1024 * 1024);
    http::read(socket, buffer, parser);
    return parser.release();
  }

  // Opens a WebSocket on target with the given Origin (none when empty).
  std::unique_ptr<websocket::stream<tcp::socket>> OpenWebSocket(std::string origin,
                                                                std::string target = "/ws") {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(Connect());
    // The decorator edits the upgrade request, so it must be set before the handshake. It captures
    // origin by value because the stream keeps it longer than this function runs.
    ws->set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (!origin.empty()) req.set(http::field::origin, origin);
    }));
    // This form throws when the server declines the upgrade, so it fits only tests that expect the
    // upgrade to succeed.
    ws->handshake(Host(), target);
    ws->text(true);
    return ws;
  }

  static std::string ReadFrame(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_TRUE(ws.got_text());
    return beast::buffers_to_string(buffer.data());
  }

  asio::io_context server_io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_ =
      asio::make_work_guard(server_io_);
  asio::io_context client_io_;
  History history_;
  // Declared after history_, whose address it is given, so that it is destroyed first.
  std::optional<Listener> listener_;
  std::thread thread_;
  // Atomic because a test sets it while the server thread may be reading it.
  std::atomic<bool> refuse_{false};
  // Must not exceed 512, the size of Bridge's array, since the length given to asio::buffer is not
  // checked against it. Bridge uses it for each read without the lock, so set it before opening a
  // WebSocket.
  size_t read_size_ = 512;  // the buffer the server side reads into

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> chunks_;       // Guarded by mu_.
  boost::system::error_code read_error_;  // Guarded by mu_.
  // What two writes after a failed read reported. Guarded by mu_.
  std::vector<boost::system::error_code> late_write_errors_;
};

// An empty port leaves the web listener off; 0 is a port the system picks (what the
// tests use), not "off".
TEST(StartConfigured, OffWithoutAPortAnyPortWithZero) {
  runtime::StartPool(1);  // the listener accepts on a running loop
  config::Server.WebPort = "";
  EXPECT_EQ(StartConfigured({}), nullptr);
  config::Server.WebPort = "0";
  std::unique_ptr<Listener> listener = StartConfigured({});
  ASSERT_NE(listener, nullptr);
  EXPECT_NE(listener->Port(), 0);
  listener.reset();
  runtime::StopPool();
  config::ResetDefaults();
}

TEST(HttpShare, LeavesEveryPlayerADescriptor) {
  struct Case {
    uint64_t limit;
    int64_t players;
    size_t share;
  } cases[] = {
      {1024, 1024, 16},         // nothing left: the floor
      {1024, 100, 256},         // a quarter of the limit at most
      {1024, 800, 160},         // what the players and the reserve leave
      {524288, 1024, 131072},   // a raised limit
      {64, 0, 16},              // a tiny limit still serves the pages
      {1'000'000, -1, 250000},  // nobody admitted: no player descriptors
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HttpShare(c.limit, c.players), c.share) << c.limit << " " << c.players;
  }
}

// The web host from the configuration reaches the log quoted: an escape byte or a
// carriage return in it cannot forge a line on the operator's terminal.
TEST(StartConfigured, UnsafeHostIsQuotedInTheLog) {
  std::vector<std::string> lines;
  log::SetSink([&](std::string_view line) { lines.emplace_back(line); });
  config::Server.WebHost = "127.0.0.1\x1b[31m\rFORGED HOST";
  config::Server.WebPort = "0";
  EXPECT_EQ(StartConfigured({}), nullptr);
  log::SetSink(nullptr);
  config::ResetDefaults();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Web listener cannot resolve \"127.0.0.1\\x1b[31m\\rFORGED HOST:0\": "),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find_first_of("\x1b\r"), std::string::npos) << lines[0];
}

TEST(RepairUtf8, ReplacesOnlyBadBytes) {
  std::string out = "untouched";
  EXPECT_FALSE(RepairUtf8("\x1b[36mCaf\xc3\xa9\r\n", &out));
  EXPECT_EQ(out, "untouched");
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"a\xff"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xc3", "\xEF\xBF\xBD"},                  // cut short at the end
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // lone continuation bytes
      {"\xe2\x82x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      // Telnet's echo negotiation around a hidden password is left out.
      {"\xff\xfb\x01"
       "Enter the password:",
       "Enter the password:"},
      {"x\xff\xfc\x01\ny", "x\ny"},
      {"\xff\xfb", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short: not a negotiation
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(RepairUtf8(c.in, &out)) << testing::PrintToString(std::string(c.in));
    EXPECT_EQ(out, c.out);
  }
}

TEST(History, KeepsTheLastHourInOrder) {
  History h;
  const int64_t hour = History::kSpan.count();
  h.Add({1000, 1, 10, 100, 3});
  h.Add({500, 9, 9, 9, 9});  // older than the newest: ignored
  h.Add({1000 + hour, 2, 20, 200, 4, 4096, 7, 11, 1, 2});
  h.Add({1001 + hour, 3, 30, 300, 5});  // the first is now over an hour old
  EXPECT_EQ(h.Json(1001 + hour, 62.4),
            fmt::format(R"({{"version":2,"now":{0},"span":{1},"uptime":62,"samples":[)"
                        R"({{"t":{2},"players":2,"inuse":20,"allocs":200,"tasks":4,)"
                        R"("resident":4096,"fds":7,"commands":11,"telnet":1,"web":2}},)"
                        R"({{"t":{0},"players":3,"inuse":30,"allocs":300,"tasks":5,)"
                        R"("resident":0,"fds":0,"commands":0,"telnet":0,"web":0}}]}})",
                        1001 + hour, hour, 1000 + hour));
  // Read much later, nothing is recent.
  EXPECT_TRUE(h.Recent(1002 + 2 * hour).empty());
}

TEST(History, HoldsAtMostItsCapacity) {
  History h;
  for (size_t i = 0; i < History::kMaxPoints + 10; ++i)
    h.Add({static_cast<int64_t>(i), 0, 0, 0, 0});
  const auto recent = h.Recent(History::kMaxPoints + 10);
  ASSERT_EQ(recent.size(), History::kMaxPoints);
  // Ten samples more than fit push out times 0 to 9, so 10 is now the oldest.
  EXPECT_EQ(recent.front().unix_ms, 10);
}

TEST_F(WebTest, ServesOnlyTheEmbeddedPaths) {
  struct Case {
    http::verb method;
    std::string target;
    http::status status;
  } cases[] = {
      {http::verb::get, "/", http::status::ok},
      {http::verb::get, "/status", http::status::ok},
      {http::verb::get, "/status.json", http::status::ok},
      {http::verb::get, "/status.json?now=1", http::status::ok},
      {http::verb::get, "/ansi_up.js", http::status::ok},
      {http::verb::get, "/favicon.ico", http::status::ok},
      {http::verb::get, "/metrics", http::status::ok},
      {http::verb::get, "/chart.js", http::status::ok},
      {http::verb::head, "/client.js", http::status::ok},
      {http::verb::get, "/index.html", http::status::not_found},
      {http::verb::get, "/status/", http::status::not_found},
      {http::verb::get, "/../config.vsk", http::status::not_found},
      {http::verb::get, "/%2e%2e/config.vsk", http::status::not_found},
      {http::verb::get, "/usr/share/javascript/chart.js/chart.js", http::status::not_found},
      {http::verb::get, "/ws", http::status::upgrade_required},
      {http::verb::post, "/", http::status::method_not_allowed},
      {http::verb::delete_, "/status.json", http::status::method_not_allowed},
  };
  for (const Case& c : cases) {
    auto res = Request(c.method, c.target);
    EXPECT_EQ(res.result(), c.status) << c.target;
  }
}

TEST_F(WebTest, PagesFindEveryFileTheyLoad) {
  // A page that names a script or style sheet the server does not have is broken in
  // the browser without any error on the server's side.
  const std::regex ref(R"re((?:src|href)="(/[^"]*)")re");
  for (std::string page : {"/", "/status"}) {
    auto res = Request(http::verb::get, page);
    ASSERT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res[http::field::content_type], "text/html; charset=utf-8");
    int refs = 0;
    for (std::sregex_iterator it(res.body().begin(), res.body().end(), ref), end; it != end; ++it) {
      const std::string target = (*it)[1];
      EXPECT_EQ(Request(http::verb::get, target).result(), http::status::ok)
          << page << " loads " << target;
      ++refs;
    }
    EXPECT_GE(refs, 3) << page;
  }
  // The icon is served byte for byte, as an icon and not as text.
  auto icon = Request(http::verb::get, "/favicon.ico");
  EXPECT_EQ(icon[http::field::content_type], "image/x-icon");
  EXPECT_EQ(icon.body(), FindAsset("/favicon.ico")->body);
  EXPECT_EQ(icon.body().substr(0, 4), std::string_view("\0\0\1\0", 4));
}

TEST_F(WebTest, HeadAnswersWithoutTheBody) {
  auto res = Request(http::verb::head, "/");
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(res[http::field::content_length], std::to_string(FindAsset("/")->body.size()));
  EXPECT_TRUE(res.body().empty());
  // No answer to a HEAD carries a body, or the next response on the connection would
  // be read from the middle of it.
  for (std::string target : {"/", "/ws", "/metrics", "/nowhere"}) {
    tcp::socket socket = Connect();
    for (http::verb method : {http::verb::head, http::verb::get}) {
      http::request<http::empty_body> req{method, method == http::verb::head ? target : "/", 11};
      req.set(http::field::host, Host());
      http::write(socket, req);
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> head;
    head.skip(true);
    http::read(socket, buffer, head);
    http::response_parser<http::string_body> next;
    beast::error_code ec;
    http::read(socket, buffer, next, ec);
    ASSERT_FALSE(ec) << target << ": " << ec.message();
    EXPECT_EQ(next.get().result(), http::status::ok) << target;
    EXPECT_EQ(next.get().body(), FindAsset("/")->body) << target;
  }
}

TEST_F(WebTest, StatusJsonShowsTheHistory) {
  history_.Add({NowMs(), 7, 1 << 20, 5000, 12});
  auto res = Request(http::verb::get, "/status.json");
  EXPECT_EQ(res[http::field::content_type], "application/json");
  EXPECT_EQ(res.body().rfind(R"({"version":2,"now":)", 0), 0u) << res.body();
  EXPECT_NE(res.body().find(R"("players":7,"inuse":1048576,"allocs":5000,"tasks":12,)"),
            std::string::npos)
      << res.body();
}

// In the first two cases the run of kMaxHead letters fills the limit by itself, so the rest of the
// head goes past it. The texts are written raw because a Beast request object would not produce
// the malformed one.
TEST_F(WebTest, LongOrBadRequestHeadsAreRefused) {
  struct Case {
    std::string head;
    http::status status;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(Listener::kMaxHead, 'a') + "\r\n\r\n",
       http::status::request_header_fields_too_large},
      {"GET /" + std::string(Listener::kMaxHead, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       http::status::request_header_fields_too_large},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
       http::status::bad_request},  // requests carry no body
      {"NOT HTTP AT ALL\r\n\r\n", http::status::bad_request},
  };
  for (const Case& c : cases) {
    tcp::socket socket = Connect();
    asio::write(socket, asio::buffer(c.head));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    EXPECT_EQ(res.result(), c.status) << c.head.substr(0, 40);
  }
}

TEST_F(WebTest, EachTextFrameIsOneLine) {
  read_size_ = 4;  // lines longer than the buffer arrive in pieces
  auto ws = OpenWebSocket("http://" + Host());
  for (std::string line : {"look", "", "say hi"}) ws->write(asio::buffer(line));
  EXPECT_EQ(ReadFrame(*ws), "got:look");
  EXPECT_EQ(ReadFrame(*ws), "got:");
  EXPECT_EQ(ReadFrame(*ws), "got:say hi");
  std::string joined;
  // The third reply shows that all the input was read, so there is nothing to wait for. The pieces
  // are joined because where they break depends on timing.
  for (const std::string& c : WaitForChunks(0)) joined += c;
  EXPECT_EQ(joined, "look\n\nsay hi\n");
}

TEST_F(WebTest, AFrameLongerThanTheLineBufferReadsAsALongLine) {
  // The client's 512-byte line buffer fills without a line feed, exactly as with a
  // long telnet line, so it answers with "You type too much." and drops the line.
  auto ws = OpenWebSocket("http://" + Host());
  ws->write(asio::buffer(std::string(600, 'x')));
  ws->write(asio::buffer(std::string("look")));
  // 600 bytes fill the 512-byte read once and leave 88, to which the frame's line feed is added;
  // the second frame makes the third chunk.
  const auto chunks = WaitForChunks(3);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0], std::string(512, 'x'));
  EXPECT_EQ(chunks[1], std::string(88, 'x') + "\n");
  EXPECT_EQ(chunks[2], "look\n");
}

TEST_F(WebTest, AMessageOverTheLimitEndsTheConnection) {
  auto ws = OpenWebSocket("http://" + Host());
  ws->write(asio::buffer(std::string(WebSocketStream::kMaxMessage + 1, 'x')));
  beast::flat_buffer buffer;
  beast::error_code ec;
  ws->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws->reason().code, websocket::close_code::too_big);
  // 100 is far more than the 33 reads of 512 bytes that 16385 bytes would need, so this really
  // waits for read_error_.
  WaitForChunks(100);
  std::lock_guard lock(mu_);
  EXPECT_TRUE(read_error_);
}

// Bridge writes each reply as two buffers, and one ReadFrame must return both parts joined. In the
// second reply 0xFF becomes the three bytes of U+FFFD while a and b stay.
TEST_F(WebTest, OutputIsOneValidTextFramePerWrite) {
  auto ws = OpenWebSocket("");
  ws->write(asio::buffer(std::string("\x1b[36mCaf\xc3\xa9")));
  ws->write(asio::buffer(std::string("bad")));
  EXPECT_EQ(ReadFrame(*ws), "got:\x1b[36mCaf\xc3\xa9");
  EXPECT_EQ(ReadFrame(*ws),
            "got:a\xEF\xBF\xBD"
            "b");  // a browser drops bad UTF-8
}

TEST_F(WebTest, ACancelledReadLeavesTheStreamUsable) {
  auto ws = OpenWebSocket("");
  ws->write(asio::buffer(std::string("cancel")));
  EXPECT_EQ(ReadFrame(*ws), "got:cancelled");
  ws->write(asio::buffer(std::string("look")));
  EXPECT_EQ(ReadFrame(*ws), "got:look");
}

// A peer that half-closes or resets fails the stream; every later write is told
// that failure, not operation_aborted, which a writer would take for its own cancel
// and retry for ever.
TEST_F(WebTest, WritesAfterAFailureReportIt) {
  for (bool reset : {false, true}) {
    {
      std::lock_guard lock(mu_);
      chunks_.clear();
      read_error_.clear();
      late_write_errors_.clear();
    }
    auto ws = OpenWebSocket("");
    ws->write(asio::buffer(std::string("look")));
    EXPECT_EQ(ReadFrame(*ws), "got:look");
    tcp::socket& socket = ws->next_layer();
    if (reset) {
      socket.set_option(asio::socket_base::linger(true, 0));
      socket.close();
    } else {
      socket.shutdown(tcp::socket::shutdown_send);
    }
    std::unique_lock lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      return late_write_errors_.size() == 2;
    })) << reset;
    EXPECT_TRUE(read_error_);
    EXPECT_NE(read_error_, asio::error::operation_aborted);
    if (!reset) {
      EXPECT_EQ(read_error_, asio::error::eof);
    }
    for (const auto& ec : late_write_errors_) EXPECT_EQ(ec, read_error_) << ec.message();
  }
}

TEST_F(WebTest, ShutdownSendClosesAfterTheLastOutput) {
  auto ws = OpenWebSocket("");
  ws->write(asio::buffer(std::string("bye")));
  EXPECT_EQ(ReadFrame(*ws), "Bye bye...");
  beast::flat_buffer buffer;
  beast::error_code ec;
  // Nothing may come between the farewell and the close, so the very next read must report the
  // close.
  ws->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws->reason().code, websocket::close_code::normal);
}

TEST_F(WebTest, UpgradesFromOtherOriginsOrPathsAreRefused) {
  struct Case {
    std::string origin, host, target;
    http::status status;
  } cases[] = {
      {"http://evil.example", Host(), "/ws", http::status::forbidden},
      // A name pointed at this address: Host and Origin agree, and prove nothing.
      {"http://evil.example:" + std::to_string(listener_->Port()),
       "evil.example:" + std::to_string(listener_->Port()), "/ws", http::status::forbidden},
      {"http://evil.example", "evil.example", "/ws", http::status::forbidden},
      {"http://127.0.0.1:1", Host(), "/ws", http::status::forbidden},
      {"null", Host(), "/ws", http::status::forbidden},
      {"http://" + Host(), Host(), "/", http::status::not_found},
      {"http://" + Host(), Host(), "/ws2", http::status::not_found},
  };
  const uint64_t refused = counters::refused_origin.load();
  for (const Case& c : cases) {
    websocket::stream<tcp::socket> ws(Connect());
    ws.set_option(websocket::stream_base::decorator(
        [&](websocket::request_type& req) { req.set(http::field::origin, c.origin); }));
    websocket::response_type res;
    beast::error_code ec;
    ws.handshake(res, c.host, c.target, ec);
    EXPECT_EQ(ec, websocket::error::upgrade_declined) << c.origin << " " << c.target;
    EXPECT_EQ(res.result(), c.status) << c.origin << " " << c.target;
  }
  EXPECT_EQ(counters::refused_origin.load() - refused, 5u);
  EXPECT_TRUE(WaitForChunks(0).empty());
}

TEST_F(WebTest, UpgradesFromTheListenersOwnOriginsAreAccepted) {
  const std::string port = std::to_string(listener_->Port());
  for (std::string origin : {"http://" + Host(), "https://127.0.0.1:" + port,
                             "http://LOCALHOST:" + port, "http://[::1]:" + port}) {
    auto ws = OpenWebSocket(origin);
    ws->write(asio::buffer(std::string("look")));
    EXPECT_EQ(ReadFrame(*ws), "got:look") << origin;
  }
}

TEST_F(WebTest, UpgradesWithABadKeyAreRefused) {
  for (std::string key : {"", "c2hvcnQ=", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZSBub25jZQ=!",
                          "dGhlIHNhbXBsZSBub25jZQ===", "dGhlIHNhbXBsZ SBub25jZQ=="}) {
    tcp::socket socket = Connect();
    const std::string head = fmt::format(
        "GET /ws HTTP/1.1\r\nHost: {}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {}\r\n\r\n",
        Host(), key);
    asio::write(socket, asio::buffer(head));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    EXPECT_EQ(res.result(), http::status::bad_request) << key;
  }
  EXPECT_TRUE(WaitForChunks(0).empty());
}

TEST_F(WebTest, APeerOverItsQuotaIsToldWhyAndClosed) {
  // Set before connecting. The upgrade itself still succeeds, since OpenWebSocket would throw
  // otherwise; the refusal travels as a text frame, followed by a close.
  refuse_ = true;
  auto ws = OpenWebSocket("");
  EXPECT_EQ(ReadFrame(*ws), "Too many connections.");
  beast::flat_buffer buffer;
  beast::error_code ec;
  ws->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
}

// Gives reads on socket a deadline, so that a connection the server wrongly keeps
// open fails the test instead of hanging it.
void SetReadTimeout(tcp::socket& socket) {
  timeval tv{10, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Sends a GET / on socket and returns the response's status, or an error.
std::optional<http::status> Get(tcp::socket& socket, std::string_view head_rest = "GET") {
  beast::error_code ec;
  asio::write(socket, asio::buffer(std::string(head_rest) + " / HTTP/1.1\r\nHost: x\r\n\r\n"), ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  if (!ec) http::read(socket, buffer, res, ec);
  if (ec) return std::nullopt;
  return res.result();
}

struct CapCase {
  const char* name;
  size_t per_address, total;
};

// A listener with a small cap on open connections; every peer here is 127.0.0.1, so
// the smaller of the two limits is the one met.
class WebCapTest : public WebTest, public ::testing::WithParamInterface<CapCase> {
 protected:
  void Tune(ListenerOptions& options) override {
    options.max_per_address = GetParam().per_address;
    options.max_connections = GetParam().total;
  }
};

// Connections that send a byte and then nothing hold their places, so one more is
// closed as soon as it is accepted; the ones admitted are still served, and a place
// given up is taken again.
TEST_P(WebCapTest, ConnectionsOverTheCapAreClosedAtOnce) {
  const size_t cap = std::min(GetParam().per_address, GetParam().total);
  std::vector<tcp::socket> idle;
  for (size_t i = 0; i < cap; ++i) {
    idle.push_back(Connect());
    SetReadTimeout(idle.back());
    asio::write(idle.back(), asio::buffer(std::string_view("G")));
  }
  tcp::socket over = Connect();
  SetReadTimeout(over);
  std::array<char, 64> buf;
  beast::error_code ec;
  over.read_some(asio::buffer(buf), ec);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();

  for (tcp::socket& s : idle) EXPECT_EQ(Get(s, "ET"), http::status::ok);
  idle.front().close();
  // The server gives the place back once it has read the close; until then a new
  // connection may still be turned away.
  std::optional<http::status> status;
  for (int attempt = 0; attempt < 500 && !status; ++attempt) {
    tcp::socket again = Connect();
    SetReadTimeout(again);
    status = Get(again);
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status, http::status::ok);
}

INSTANTIATE_TEST_SUITE_P(Caps, WebCapTest,
                         ::testing::Values(CapCase{"PerAddress", 3, 100}, CapCase{"InAll", 100, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A listener with a short wait for a request head and accepts that fail while
// failing_accepts_ is above 0; the log is kept.
class WebWaitTest : public WebTest {
 protected:
  void SetUp() override {
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
    WebTest::SetUp();
  }
  void TearDown() override {
    WebTest::TearDown();
    log::SetSink(nullptr);
  }
  void Tune(ListenerOptions& options) override {
    options.head_timeout = std::chrono::milliseconds(100);
    options.accept_fault = [this]() -> boost::system::error_code {
      if (failing_accepts_ > 0 && failing_accepts_-- > 0)
        return {EMFILE, boost::system::system_category()};
      return {};
    };
  }
  size_t LinesWith(std::string_view text) {
    std::lock_guard lock(log_mu_);
    return std::count_if(log_.begin(), log_.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  std::atomic<int> failing_accepts_{0};
  std::mutex log_mu_;
  std::vector<std::string> log_;  // Guarded by log_mu_.
};

// A peer that sends half a request head and stops is closed when the wait ends.
TEST_F(WebWaitTest, AHalfSentHeadIsDroppedWhenTheWaitEnds) {
  tcp::socket socket = Connect();
  SetReadTimeout(socket);
  asio::write(socket, asio::buffer(std::string_view("GET / HT")));
  std::array<char, 64> buf;
  beast::error_code ec;
  const size_t n = socket.read_some(asio::buffer(buf), ec);
  EXPECT_EQ(ec, asio::error::eof) << ec.message();
  EXPECT_EQ(n, 0u);
}

// The listener's first five accepts fail. The count is set before the listener
// opens: its accept loop may ask for the fault before the test body runs.
class WebBackoffTest : public WebWaitTest {
 protected:
  WebBackoffTest() { failing_accepts_ = 5; }
};

// Accepts failing for want of descriptors pause the listener, which logs the episode
// once and then serves the waiting peer.
TEST_F(WebBackoffTest, FailedAcceptsBackOffAndLogOnce) {
  tcp::socket socket = Connect();
  SetReadTimeout(socket);
  EXPECT_EQ(Get(socket), http::status::ok);
  EXPECT_EQ(failing_accepts_, 0);
  EXPECT_EQ(LinesWith("web accept failed: Too many open files"), 1u);
}

}  // namespace
}  // namespace veskar::web
