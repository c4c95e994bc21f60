// End-to-end tests of the network edge: a real listener on 127.0.0.1, port 0, with
// plain blocking sockets as peers and a small echo front end.
#include "comms/listener.h"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "comms/client.h"
#include "comms/front_end.h"
#include "comms/leases.h"
#include "comms/transport.h"
#include "config/config.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "runtime/tls.h"
#include "support/support.h"
#include "text/text.h"

namespace veskar::comms {
namespace {

using namespace std::chrono_literals;

// What the fake front ends saw, shared with the test thread.
struct Seen {
  std::mutex mu;
  std::vector<std::string> lines;            // every line handed to Parse
  int closed = 0;                            // Close calls
  std::shared_ptr<has::Writer> kept_output;  // an output kept past the connection
  // Each greeted connection's output and the loop that greeted it, in order.
  std::vector<std::weak_ptr<has::Writer>> outputs;
  std::vector<runtime::Loop*> loops;
};

// Greets with "WELCOME", echoes each line in brackets, and knows a few commands:
// quit (says Goodbye and closes), flood (100 numbered outputs in one go), big
// (one output of about 60 KB), panic
// (throws), keep (keeps its output for the test), shout X (writes {X} to every
// other connection, as a command's bystanders hear it), later X (does X a little
// later through its resumer, as a step waiting for a file goes on: later quit says
// Goodbye and closes, later panic throws, anything else is echoed as (X)).
class EchoFrontEnd : public FrontEnd {
 public:
  EchoFrontEnd(Seen* seen, std::shared_ptr<has::Writer> output)
      : seen_(seen), output_(std::move(output)) {}

  void SetResumer(Resumer run) override { resumer_ = std::move(run); }

  bool Parse(std::string& line) override {
    {
      std::lock_guard lock(seen_->mu);
      seen_->lines.push_back(line);
    }
    if (!greeted_) {
      greeted_ = true;
      {
        std::lock_guard lock(seen_->mu);
        seen_->outputs.push_back(output_);
        seen_->loops.push_back(runtime::CurrentLoop());
      }
      output_->Write("WELCOME\n");
      return true;
    }
    if (line.starts_with("shout ")) {
      std::vector<std::weak_ptr<has::Writer>> outputs;
      {
        std::lock_guard lock(seen_->mu);
        outputs = seen_->outputs;
      }
      for (const auto& o : outputs) {
        if (auto other = o.lock(); other && other != output_)
          other->Write("{" + line.substr(6) + "}\n");
      }
    }
    if (line == "quit") {
      output_->Write("Goodbye\n");
      return false;
    }
    if (line == "flood") {
      for (int i = 0; i < 100; ++i) output_->Write("<line " + std::to_string(i) + ">\n");
      return true;
    }
    if (line == "big") {  // about 60 KB in one output
      std::string out;
      for (int i = 0; i < 1000; ++i) out += std::string(59, 'b') + "\n";
      output_->Write(out);
      return true;
    }
    if (line.starts_with("push")) {  // a reply pushed before the line ends
      output_->Write("(pushed)\n");
      output_->Push();
      if (line == "push") return true;  // "push more" writes its echo after it
    }
    if (line == "panic") throw std::runtime_error("boom");
    if (line.starts_with("later ")) {
      // Armed on this loop, so that the reader is back on its read when it fires.
      auto timer = std::make_shared<asio::steady_timer>(runtime::CurrentLoop()->Context(), 50ms);
      timer->async_wait(
          [timer, alive = std::weak_ptr<bool>(alive_), what = line.substr(6), this](error_code) {
            if (alive.expired()) return;
            resumer_([&] {
              if (what == "panic") throw std::runtime_error("late boom");
              if (what == "quit") {
                output_->Write("Goodbye\n");
                return false;
              }
              output_->Write("(" + what + ")\n");
              return true;
            });
          });
      return true;
    }
    if (line == "keep") {
      std::lock_guard lock(seen_->mu);
      seen_->kept_output = output_;
    }
    output_->Write("[" + line + "]\n");
    return true;
  }

  void Close() override {
    std::lock_guard lock(seen_->mu);
    ++seen_->closed;
  }

 private:
  Seen* seen_;
  std::shared_ptr<has::Writer> output_;
  bool greeted_ = false;
  Resumer resumer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for its timers
};

// A telnet-style peer on a blocking socket; reads give up after a few seconds.
class Peer {
 public:
  // A positive rcvbuf shrinks the peer's receive buffer, so that a peer that stops
  // reading stalls the server's writes soon.
  explicit Peer(uint16_t port, int rcvbuf = 0) : socket_(port, std::chrono::seconds(3), rcvbuf) {}

  bool connected() const { return socket_.connected(); }

  void Send(std::string_view data) { socket_.Send(data); }

  // Reads until want has arrived (or the peer gives up); returns all received so far.
  const std::string& ReadUntil(std::string_view want) {
    while (received_.find(want) == std::string::npos && ReadSome()) {
    }
    return received_;
  }

  // Reads until the server ends the stream; returns all received.
  const std::string& ReadToEnd() {
    while (ReadSome()) {
    }
    return received_;
  }

  void Close() { socket_.Close(); }

 private:
  bool ReadSome() {
    char buf[4096];
    long n = socket_.Recv(buf, sizeof buf);
    if (n <= 0) return false;
    received_.append(buf, static_cast<size_t>(n));
    return true;
  }

  test_support::LoopbackSocket socket_;
  std::string received_;
};

// A TLS client on a blocking socket whose reads give up after a few seconds. It
// trusts only ca, so a finished handshake proves which certificate the server showed.
class TlsPeer {
 public:
  TlsPeer(uint16_t port, const std::string& ca) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{3, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_load_verify_locations(ctx_, ca.c_str(), nullptr);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    connected_ = SSL_connect(ssl_) == 1;
    if (connected_) {
      version_ = SSL_get_version(ssl_);
      X509* peer_cert = SSL_get1_peer_certificate(ssl_);
      char name[256] = {};
      if (peer_cert)
        X509_NAME_get_text_by_NID(X509_get_subject_name(peer_cert), NID_commonName, name,
                                  sizeof name);
      X509_free(peer_cert);
      subject_ = name;
    }
  }
  ~TlsPeer() {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  const std::string& subject() const { return subject_; }
  const std::string& version() const { return version_; }
  void Send(std::string_view data) { SSL_write(ssl_, data.data(), static_cast<int>(data.size())); }
  const std::string& ReadUntil(std::string_view want) {
    char buf[4096];
    while (received_.find(want) == std::string::npos) {
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n <= 0) break;
      received_.append(buf, static_cast<size_t>(n));
    }
    return received_;
  }

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool connected_ = false;
  std::string subject_, version_, received_;
};

using test_support::Count;
using test_support::WaitFor;

class ListenerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { runtime::StartPool(4); }
  static void TearDownTestSuite() { runtime::StopPool(); }

  void SetUp() override {
    config::ResetDefaults();
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
    InitLeases(8);
    SetFrontEndFactory([this](log::Conn, std::shared_ptr<has::Writer> output) {
      return std::make_unique<EchoFrontEnd>(&seen_, std::move(output));
    });
  }

  void TearDown() override {
    if (thread_.joinable()) {
      listener_.Stop();
      thread_.join();
    }
    {
      std::lock_guard lock(seen_.mu);
      seen_.kept_output.reset();
    }
    EXPECT_TRUE(WaitFor([] { return LiveClients() == 0; })) << "a connection never ended";
    EXPECT_TRUE(WaitFor([] { return HandshakesUnderWay() == 0; })) << "a handshake never ended";
    SetFrontEndFactory(nullptr);
    log::SetSink(nullptr);
    if (std::getenv("COMMS_TEST_LOG")) {  // shows what the server logged, for debugging
      std::lock_guard lock(log_mu_);
      for (const auto& line : log_) std::fputs(line.c_str(), stderr);
    }
    config::ResetDefaults();
  }

  // Starts the listener (after the test has set the configuration).
  void Start() {
    ASSERT_TRUE(listener_.Open("127.0.0.1", "0"));
    thread_ = std::thread([this] { listener_.Run(); });
  }

  bool Logged(std::string_view text) {
    std::lock_guard lock(log_mu_);
    for (const auto& line : log_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool WaitLogged(std::string_view text) {
    return WaitFor([&] { return Logged(text); });
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(seen_.mu);
    return seen_.lines;
  }
  int Closed() {
    std::lock_guard lock(seen_.mu);
    return seen_.closed;
  }
  // After a fault (what) on connection seq, through peer: that connection alone ended,
  // other still gets its answers.
  void ExpectOnlyItPanicked(Peer& peer, int seq, const std::string& what, Peer& other) {
    const std::string tag = "[" + std::to_string(seq) + "] ";
    EXPECT_NE(peer.ReadToEnd().find("Bye bye..."), std::string::npos);
    EXPECT_TRUE(WaitLogged(tag + "CLIENT PANICKED:"));
    EXPECT_TRUE(Logged(tag + what + ": "));
    EXPECT_TRUE(WaitLogged(tag + "connection error: client panicked"));
    other.Send("still here\n");
    EXPECT_NE(other.ReadUntil("[still here]").find("[still here]"), std::string::npos);
  }

  Listener listener_;
  std::thread thread_;
  std::mutex log_mu_;
  std::vector<std::string> log_;  // Guarded by log_mu_.
  Seen seen_;
};

// The greeting comes from the front end's first, empty line; control and telnet
// bytes never reach it, and backspace edits what was typed.
TEST_F(ListenerTest, GreetsAndCleansInput) {
  Start();
  Peer peer(listener_.Port());
  ASSERT_TRUE(peer.connected());
  EXPECT_NE(peer.ReadUntil("WELCOME").find("WELCOME"), std::string::npos);
  peer.Send("hello\r\n");
  peer.Send("a\tb\r\n");
  peer.Send("\xff\xfb\x01\xff\xfd\x03hi\r\n");
  peer.Send("ab\bc\n");
  peer.Send("\bx\n");
  peer.Send("ye\xcc\x81\b\n");
  peer.Send("done\n");
  EXPECT_NE(peer.ReadUntil("[done]").find("[hello]"), std::string::npos);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"", "hello", "ab", "hi", "ac", "x", "y", "done"}));
}

// A line longer than the buffer is thrown away with one complaint each, and reading
// carries on; 511 bytes and the line feed still fit.
TEST_F(ListenerTest, LongLinesAreRefused) {
  Start();
  Peer peer(listener_.Port());
  peer.ReadUntil("WELCOME");
  peer.Send(std::string(600, 'x') + "\n");
  peer.Send(std::string(1300, 'z') + "\nnext\n");
  peer.Send(std::string(511, 'y') + "\n");
  peer.Send("done\n");
  const std::string& got = peer.ReadUntil("[done]");
  EXPECT_EQ(Count(got, "You type too much."), 2) << got;
  EXPECT_NE(got.find("\x1b[35m>"), std::string::npos);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"", "next", std::string(511, 'y'), "done"}));
}

// No complete line within the idle timeout: the peer is told, the front end closed
// and the reason logged without the peer's address. A timeout of 0 ends the
// connection at its first read, even when a whole line is already waiting.
struct IdleCase {
  std::chrono::milliseconds timeout;
  const char* input;  // sent at once, before the greeting is read
};

// "300ms_partial", "0ms_look_line"
std::string IdleCaseName(const IdleCase& c) {
  std::string name = std::to_string(c.timeout.count()) + "ms_";
  for (const char* p = c.input; *p != '\0'; ++p) {
    if (*p == '\n') {
      name += "_line";
    } else {
      name += *p;
    }
  }
  return name;
}

// Failures and test lists name the case, not the bytes of the struct.
void PrintTo(const IdleCase& c, std::ostream* os) { *os << IdleCaseName(c); }

class IdleTest : public ListenerTest, public testing::WithParamInterface<IdleCase> {};

TEST_P(IdleTest, IdleConnectionIsClosed) {
  config::Server.IdleTimeout = GetParam().timeout;
  Start();
  Peer peer(listener_.Port());
  peer.Send(GetParam().input);
  EXPECT_EQ(peer.ReadToEnd(),
            "WELCOME\r\n\r\n\x1b[31m\r\nIdle connection terminated by server.\r\n"
            "\x1b[33m\r\nBye bye...\r\n\r\n\x1b[0m");
  peer.Close();
  EXPECT_TRUE(WaitLogged("connection closed"));
  EXPECT_TRUE(Logged("[0] connection error: read tcp 127.0.0.1:"));
  EXPECT_TRUE(Logged("->???: i/o timeout"));
  EXPECT_EQ(Closed(), 1);
  EXPECT_EQ(Lines().size(), 1u);  // no input line reached the front end
}

INSTANTIATE_TEST_SUITE_P(Timeouts, IdleTest,
                         testing::Values(IdleCase{300ms, "partial"}, IdleCase{0ms, "partial"},
                                         IdleCase{0ms, "look\n"}),
                         [](const testing::TestParamInfo<IdleCase>& info) {
                           return IdleCaseName(info.param);
                         });

// With every lease taken the peer hears it is busy, never sees the greeting, and its
// closing gives back no lease it did not take.
TEST_F(ListenerTest, ServerTooBusyWhenLeasesAreTaken) {
  InitLeases(1);
  Start();
  Peer first(listener_.Port());
  first.ReadUntil("WELCOME");
  {
    Peer busy(listener_.Port());
    EXPECT_EQ(busy.ReadToEnd(),
              "\x1b[31m\r\nServer too busy. Please come back in a short while.\r\n"
              "\x1b[33m\r\nBye bye...\r\n\r\n\x1b[0m");
  }
  EXPECT_TRUE(WaitLogged("[1] connection error: Server Full"));
  first.Send("quit\n");
  first.ReadToEnd();
  first.Close();
  EXPECT_TRUE(WaitLogged("[0] connection closed"));
  EXPECT_TRUE(WaitFor([] { return LeasesFree() == 1; }));
  EXPECT_TRUE(WaitLogged("[1] connection closed"));
  EXPECT_EQ(LeasesFree(), 1);
  Peer next(listener_.Port());
  EXPECT_NE(next.ReadUntil("WELCOME").find("WELCOME"), std::string::npos);
}

// The fifth connection from one address within the window gets one red line and is
// dropped: no client, no log line, no sequence number.
TEST_F(ListenerTest, QuotaRefusesTheFifthConnection) {
  config::Quota.Window = 60s;
  Start();
  std::vector<std::unique_ptr<Peer>> admitted;
  for (int i = 0; i < 4; ++i) {
    admitted.push_back(std::make_unique<Peer>(listener_.Port()));
    EXPECT_NE(admitted.back()->ReadUntil("WELCOME").find("WELCOME"), std::string::npos) << i;
  }
  Peer refused(listener_.Port());
  EXPECT_EQ(refused.ReadToEnd(),
            "\x1b[31m\nToo many repeat connections. Please try again later.\n\n\x1b[0m");
  admitted.clear();
  EXPECT_TRUE(WaitLogged("[3] connection closed"));
  EXPECT_FALSE(Logged("[4]"));
}

// A peer that vanishes mid-line: its partial line is dropped, the reason logged and
// the lease returned.
TEST_F(ListenerTest, PeerVanishesMidLine) {
  Start();
  {
    Peer peer(listener_.Port());
    peer.ReadUntil("WELCOME");
    peer.Send("half a li");
  }
  EXPECT_TRUE(WaitLogged("[0] connection error: connection dropped by remote client"));
  EXPECT_TRUE(WaitLogged("[0] connection closed"));
  EXPECT_TRUE(WaitFor([] { return LeasesFree() == 8; }));
  EXPECT_EQ(Closed(), 1);
  EXPECT_EQ(Lines(), std::vector<std::string>{""});
}

// Output produced faster than it is written keeps only the newest 48 entries.
TEST_F(ListenerTest, OutputQueueDropsTheOldest) {
  Start();
  Peer peer(listener_.Port());
  peer.ReadUntil("WELCOME");
  peer.Send("flood\n");
  const std::string& got = peer.ReadUntil("<line 99>");
  EXPECT_EQ(got.find("<line 51>"), std::string::npos) << got;
  EXPECT_NE(got.find("<line 52>"), std::string::npos) << got;
  EXPECT_EQ(Count(got, "<line "), 48);
}

// A prompt reader that pastes 100 lines in one packet gets all 100 replies, in
// order: the queue drops output only behind a peer that does not read.
TEST_F(ListenerTest, PastedLinesGetEveryReply) {
  Start();
  Peer peer(listener_.Port());
  peer.ReadUntil("WELCOME");
  std::string paste;
  for (int i = 0; i < 100; ++i) paste += "l" + std::to_string(i) + "\n";
  peer.Send(paste);
  const std::string& got = peer.ReadUntil("[l99]");
  EXPECT_EQ(Count(got, "[l"), 100) << got;
  EXPECT_LT(got.find("[l0]"), got.find("[l1]"));
  EXPECT_LT(got.find("[l98]"), got.find("[l99]"));
}

// A peer that stops reading is closed at the write deadline, and the loops carry
// on meanwhile: peers that share its loop (connections are dealt to the four loops
// in turn) are greeted and answered while it stalls.
TEST_F(ListenerTest, StalledPeerIsClosedAtTheWriteDeadline) {
  Client::SetWriteTimeoutForTesting(300ms);
  Start();
  Peer stalled(listener_.Port(), 1024);
  stalled.ReadUntil("WELCOME");
  std::string floods;
  for (int i = 0; i < 200; ++i) floods += "flood\n";
  stalled.Send(floods);  // about 200 KB of output that is never read
  std::vector<std::unique_ptr<Peer>> others;
  for (int i = 0; i < 4; ++i) {
    others.push_back(std::make_unique<Peer>(listener_.Port()));
    EXPECT_NE(others.back()->ReadUntil("WELCOME").find("WELCOME"), std::string::npos) << i;
    others.back()->Send("ping\n");
    EXPECT_NE(others.back()->ReadUntil("[ping]").find("[ping]"), std::string::npos) << i;
  }
  EXPECT_TRUE(WaitLogged("[0] connection error: write tcp "));
  EXPECT_TRUE(Logged("i/o timeout"));
  EXPECT_TRUE(WaitLogged("[0] connection closed"));
  EXPECT_TRUE(WaitFor([] { return LeasesFree() == 8 - 4; }));
  Client::SetWriteTimeoutForTesting(Client::kWriteTimeout);
}

// A block written alike to many connections is folded once and shared, and each
// connection still gets the bytes of folding the block with its own tail: here the
// tails differ in length so that one connection's whole wraps (and so shrinks the
// block's double spaces) and the other's does not.
TEST_F(ListenerTest, SharedBlockGivesEachConnectionItsOwnFold) {
  Start();
  // One after the other, so that the outputs are recorded in the peers' order.
  Peer first(listener_.Port());
  first.ReadUntil("WELCOME");
  Peer second(listener_.Port());
  second.ReadUntil("WELCOME");
  std::vector<std::shared_ptr<has::Writer>> outputs;
  {
    std::lock_guard lock(seen_.mu);
    for (const auto& o : seen_.outputs) outputs.push_back(o.lock());
  }
  ASSERT_EQ(outputs.size(), 2u);
  const std::string block = "\x1b[0mThe  wind  blows  through  the  old  hall,  cold  and  grey.\n";
  const std::string tails[] = {"\x1b[35m>", "\x1b[35mHealth: \x1b[32m\u2420\u242027\x1b[35m>"};
  ASSERT_FALSE(text::FoldWraps(block.size() + tails[0].size(), Client::kWidth));
  ASSERT_TRUE(text::FoldWraps(block.size() + tails[1].size(), Client::kWidth));
  const has::SharedText shared(block);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(outputs[i]->WriteShared(shared, tails[i]), block.size() + tails[i].size());
  }
  const std::string want[] = {text::Fold(block + tails[0], Client::kWidth),
                              text::Fold(block + tails[1], Client::kWidth)};
  EXPECT_NE(want[0], want[1]);
  Peer* peers[] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    const std::string& got = peers[i]->ReadUntil(">");
    ASSERT_GE(got.size(), want[i].size());
    EXPECT_EQ(got.substr(got.size() - want[i].size()), want[i]) << i;
  }
  // Each way of folding it was made once and kept for the next connection.
  EXPECT_NE(shared.Layout(Client::kWidth * 2), nullptr);
  EXPECT_NE(shared.Layout(Client::kWidth * 2 + 1), nullptr);
}

// What a line gives to peers on other loops is written by the reader's thread as
// soon as its own reply is out: a bystander hears it while its own loop is busy.
TEST_F(ListenerTest, BystanderOutputDoesNotWaitForItsLoop) {
  Start();
  Peer actor(listener_.Port());
  actor.ReadUntil("WELCOME");
  std::vector<std::unique_ptr<Peer>> peers;
  runtime::Loop* actor_loop = nullptr;
  runtime::Loop* bystander_loop = nullptr;
  while (bystander_loop == nullptr && peers.size() < 4) {  // four loops: one of these differs
    peers.push_back(std::make_unique<Peer>(listener_.Port()));
    peers.back()->ReadUntil("WELCOME");
    std::lock_guard lock(seen_.mu);
    actor_loop = seen_.loops.front();
    if (seen_.loops.back() != actor_loop) bystander_loop = seen_.loops.back();
  }
  ASSERT_NE(bystander_loop, nullptr);
  Peer& bystander = *peers.back();
  // The loop's task owns what it touches: it may still run after this test returns.
  auto blocked = std::make_shared<std::promise<void>>();
  std::future<void> is_blocked = blocked->get_future();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  asio::post(bystander_loop->Context(), [blocked, released] {
    blocked->set_value();
    released.wait();
  });
  is_blocked.wait();
  actor.Send("shout hello\n");
  const std::string heard = bystander.ReadUntil("{hello}");
  release.set_value();
  EXPECT_NE(heard.find("{hello}"), std::string::npos) << heard;
  EXPECT_NE(actor.ReadUntil("[shout hello]").find("[shout hello]"), std::string::npos);
}

// A reader that waits for its peer to catch up with pasted lines, and finds no write
// under way but output queued meanwhile by another thread (a bystander's line, which
// that thread then writes whole itself), must not wait for a wake-up that nobody
// sends: it writes that output and reads on. The hook queues the line right after
// the reader's flush and lets the other thread write it once the reader's loop has
// run on, which is where a wait would have started.
TEST_F(ListenerTest, OutputQueuedWhileDrainingDoesNotStallTheReader) {
  Start();
  Peer peer(listener_.Port(), 1024);
  peer.ReadUntil("WELCOME");
  auto bystander = std::make_shared<std::thread>();
  auto queued = std::make_shared<std::promise<void>>();
  auto release = std::make_shared<std::promise<void>>();
  std::atomic<bool> done{false};
  Client::SetDrainHookForTesting([&, bystander, queued, release](Client& client, bool writing) {
    if (writing || done.exchange(true)) return;
    std::shared_future<void> released = release->get_future().share();
    *bystander = std::thread([&client, queued, released] {
      LineScope scope;  // as another loop's reader handling a line
      client.Write("{late}\n");
      queued->set_value();
      released.wait();
    });  // the scope's end writes {late} from that thread, with no loop asked
    queued->get_future().wait();
    asio::post(runtime::CurrentLoop()->Context(), [bystander, release] {
      release->set_value();
      bystander->join();
    });
  });
  std::string paste;
  for (int i = 0; i < 30; ++i) paste += "big\n";
  peer.Send(paste + "ping\n");
  const std::string& got = peer.ReadUntil("[ping]");
  Client::SetDrainHookForTesting(nullptr);
  EXPECT_TRUE(done.load());
  EXPECT_NE(got.find("{late}"), std::string::npos);
  EXPECT_NE(got.find("[ping]"), std::string::npos) << "the reader never read on";
}

// A paste of many lines does not hold up the other connections of its loop until
// all of it is handled: after a few lines its reader lets the others have a turn.
// The loop is held while both peers send, so both are ready when it runs, the
// paste first.
TEST_F(ListenerTest, PastedLinesLetOthersOnTheLoopHaveATurn) {
  Start();
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 5; ++i) {  // four loops dealt in turn: the first and the fifth share one
    peers.push_back(std::make_unique<Peer>(listener_.Port()));
    peers.back()->ReadUntil("WELCOME");
  }
  runtime::Loop* loop;
  {
    std::lock_guard lock(seen_.mu);
    ASSERT_EQ(seen_.loops.front(), seen_.loops.back());
    loop = seen_.loops.front();
  }
  auto blocked = std::make_shared<std::promise<void>>();
  std::future<void> is_blocked = blocked->get_future();
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  asio::post(loop->Context(), [blocked, released] {
    blocked->set_value();
    released.wait();
  });
  is_blocked.wait();
  std::string paste;
  for (int i = 0; i < 100; ++i) paste += "p" + std::to_string(i) + "\n";
  peers.front()->Send(paste);
  peers.back()->Send("other\n");
  release->set_value();
  peers.front()->ReadUntil("[p99]");
  peers.back()->ReadUntil("[other]");
  const std::vector<std::string> lines = Lines();
  const auto at = [&](std::string_view l) { return std::find(lines.begin(), lines.end(), l); };
  ASSERT_NE(at("other"), lines.end());
  EXPECT_LT(at("other"), at("p20")) << "the paste ran ahead of the loop's other connection";
}

// A player who quits frees the lease as soon as "Bye bye..." is written, though the
// peer neither reads nor closes: the next connection is admitted at once.
TEST_F(ListenerTest, QuitFreesTheLeaseAtOnce) {
  InitLeases(1);
  Start();
  Peer first(listener_.Port());
  first.ReadUntil("WELCOME");
  first.Send("quit\n");
  EXPECT_TRUE(WaitLogged("[0] connection closed"));
  EXPECT_EQ(LeasesFree(), 1);
  Peer next(listener_.Port());
  EXPECT_NE(next.ReadUntil("WELCOME").find("WELCOME"), std::string::npos);
  EXPECT_NE(first.ReadToEnd().find("Bye bye..."), std::string::npos);
}

// The player leaves: queued output first, then "Bye bye..." and the end of the
// stream; output offered afterwards is dropped.
TEST_F(ListenerTest, FrontEndClosingEndsTheConnection) {
  config::Server.LogClient = true;
  Start();
  Peer peer(listener_.Port());
  peer.ReadUntil("WELCOME");
  EXPECT_TRUE(WaitLogged("[0] connection from 127.0.0.1:"));
  peer.Send("keep\nquit\n");
  const std::string& got = peer.ReadToEnd();
  const size_t bye = got.find("\x1b[33m");
  ASSERT_NE(bye, std::string::npos) << got;
  EXPECT_LT(got.find("Goodbye"), bye);
  EXPECT_NE(got.find("Bye bye...", bye), std::string::npos);
  EXPECT_EQ(got.substr(got.size() - 4), "\x1b[0m");
  EXPECT_EQ(got.find("Idle"), std::string::npos);
  peer.Close();
  EXPECT_TRUE(WaitLogged("[0] frontend closed"));
  EXPECT_TRUE(WaitLogged("[0] connection closed"));
  EXPECT_EQ(Closed(), 1);
  std::shared_ptr<has::Writer> kept;
  {
    std::lock_guard lock(seen_.mu);
    kept = seen_.kept_output;
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Write("too late"), 0u);
}

// A fault while a line is handled ends only that connection.
TEST_F(ListenerTest, FaultEndsOnlyItsConnection) {
  Start();
  Peer other(listener_.Port());
  other.ReadUntil("WELCOME");
  Peer peer(listener_.Port());
  peer.ReadUntil("WELCOME");
  peer.Send("panic\n");
  ExpectOnlyItPanicked(peer, 1, "boom", other);
}

// Work the front end takes up again by itself, while the reader waits for the peer's
// next line, is handled as a line is: its output goes out, a close in it ends the
// connection at once and a fault in it ends only that connection.
TEST_F(ListenerTest, ResumedWorkIsHandledAsALine) {
  Start();
  Peer other(listener_.Port());
  other.ReadUntil("WELCOME");
  Peer peer(listener_.Port());
  peer.ReadUntil("WELCOME");
  peer.Send("later echo\n");
  EXPECT_NE(peer.ReadUntil("(echo)").find("(echo)"), std::string::npos);
  peer.Send("later quit\n");
  const std::string& got = peer.ReadToEnd();
  EXPECT_NE(got.find("Goodbye"), std::string::npos) << got;
  EXPECT_NE(got.find("Bye bye..."), std::string::npos) << got;
  EXPECT_EQ(got.find("Idle"), std::string::npos);
  EXPECT_TRUE(WaitLogged("[1] frontend closed"));
  EXPECT_TRUE(WaitLogged("[1] connection closed"));

  Peer third(listener_.Port());
  third.ReadUntil("WELCOME");
  third.Send("later panic\n");
  ExpectOnlyItPanicked(third, 2, "late boom", other);
}

// With Debug.Panic the fault is not caught: it stops the server.
TEST_F(ListenerTest, FaultStopsTheServerWithDebugPanic) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        config::Debug.Panic = true;
        Start();
        Peer peer(listener_.Port());
        peer.ReadUntil("WELCOME");
        peer.Send("panic\n");
        peer.ReadToEnd();
        peer.Close();
        std::this_thread::sleep_for(3s);
      },
      "boom");
}

TEST_F(ListenerTest, ListenReturnsWhenItCannotSetUp) {
  Listen("127.0.0.1", "no-such-service-name");
  EXPECT_TRUE(Logged("Error resolving local address: 127.0.0.1:no-such-service-name: "));
  Start();  // holds a port
  Listen("127.0.0.1", std::to_string(listener_.Port()));
  EXPECT_TRUE(Logged("Error setting up listener: "));
}

// Host and port from the configuration reach the log quoted when they hold control
// bytes, and a port number too large for the resolver is out of range, not a missing
// service name.
TEST_F(ListenerTest, SetUpErrorsQuoteTheAddress) {
  struct Case {
    const char* host;
    const char* port;
    const char* logged;
  };
  const Case cases[] = {
      {"127.0.0.1\x1b[31m\rFORGED HOST", "0",
       "Error resolving local address: \"127.0.0.1\\x1b[31m\\rFORGED HOST:0\": "},
      {"127.0.0.1", "1\n2", "Error resolving local address: \"127.0.0.1:1\\n2\": "},
      {"127.0.0.1", "18446744073709551617",
       "Error resolving local address: 127.0.0.1:18446744073709551617: Numerical result out of "
       "range"},
      {"127.0.0.1", "65536", "Error resolving local address: 127.0.0.1:65536: Numerical result"},
  };
  for (const Case& c : cases) {
    Listen(c.host, c.port);
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
  }
  EXPECT_FALSE(Logged("\x1b")) << "an escape byte reached the log";
}

TEST_F(ListenerTest, AcceptsOnIPv6) {
  Listener v6;
  if (!v6.Open("::1", "0")) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_TRUE(Logged(fmt::format("Accepting connections on: [::1]:{}", v6.Port())));
}

// An IPv4 peer of a listener on every IPv6 address is logged by its IPv4 address.
TEST_F(ListenerTest, IPv4PeerOfAnIPv6ListenerReadsAsIPv4) {
  config::Server.LogClient = true;
  if (!listener_.Open("::", "0")) GTEST_SKIP() << "no IPv6 here";
  thread_ = std::thread([this] { listener_.Run(); });
  Peer peer(listener_.Port());
  if (!peer.connected()) GTEST_SKIP() << "IPv6 sockets here take no IPv4 peers";
  peer.ReadUntil("WELCOME");
  EXPECT_TRUE(WaitLogged("[0] connection from 127.0.0.1:"));
}

// No host: every address, written as no host at all, and IPv4 peers get in.
TEST_F(ListenerTest, NoHostListensOnEveryAddress) {
  ASSERT_TRUE(listener_.Open("", "0"));
  EXPECT_TRUE(Logged(fmt::format("Accepting connections on: :{}", listener_.Port())));
  thread_ = std::thread([this] { listener_.Run(); });
  Peer peer(listener_.Port());
  EXPECT_NE(peer.ReadUntil("WELCOME").find("WELCOME"), std::string::npos);
}

// The TLS port speaks the same bytes as the plain one, inside TLS 1.2 or 1.3, with
// the same connection numbers; the plain port stays plain.
TEST_F(ListenerTest, TlsPortSpeaksThePlainPortsBytes) {
  test_support::TestCert cert("first.test");
  ASSERT_TRUE(cert.ok);
  ASSERT_EQ(runtime::LoadTls(cert.cert, cert.key), "");
  config::Server.LogClient = true;
  ASSERT_TRUE(listener_.Open("127.0.0.1", "0"));
  ASSERT_TRUE(listener_.OpenTls("127.0.0.1", "0"));
  thread_ = std::thread([this] { listener_.Run(); });
  EXPECT_TRUE(Logged("Accepting TLS connections on: 127.0.0.1:"));

  Peer plain(listener_.Port());
  plain.Send("hello\r\n");
  const std::string want = plain.ReadUntil("[hello]");
  TlsPeer tls(listener_.TlsPort(), cert.cert);
  ASSERT_TRUE(tls.connected());
  EXPECT_EQ(tls.subject(), "first.test");
  EXPECT_TRUE(tls.version() == "TLSv1.3" || tls.version() == "TLSv1.2") << tls.version();
  tls.Send("hello\r\n");
  EXPECT_EQ(tls.ReadUntil("[hello]"), want);
  EXPECT_EQ(want, "WELCOME\r\n[hello]\r\n");
  // Numbered after the plain peer, by the same count.
  EXPECT_TRUE(WaitLogged("[1] connection from 127.0.0.1:"));
  // A plain telnet peer on the TLS port gets no text, and a TLS client on the plain
  // port no handshake.
  TlsPeer wrong(listener_.Port(), cert.cert);
  EXPECT_FALSE(wrong.connected());
}

// A peer that sends garbage instead of a handshake is dropped at once, one that
// stops half way at the handshake time-out; neither gets a client (nor a lease), and
// a TLS player on the same port plays meanwhile. A new certificate loaded while it
// plays shows at the next handshake, and the player stays connected.
TEST_F(ListenerTest, TlsHandshakesThatFailCostOnlyTheirPeer) {
  test_support::TestCert first("first.test"), second("second.test");
  ASSERT_TRUE(first.ok && second.ok);
  ASSERT_EQ(runtime::LoadTls(first.cert, first.key), "");
  ASSERT_TRUE(listener_.Open("127.0.0.1", "0"));
  ASSERT_TRUE(listener_.OpenTls("127.0.0.1", "0"));
  thread_ = std::thread([this] { listener_.Run(); });

  TlsPeer player(listener_.TlsPort(), first.cert);
  ASSERT_TRUE(player.connected());
  player.ReadUntil("WELCOME");
  Peer garbage(listener_.TlsPort());
  garbage.Send("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(garbage.ReadToEnd(), "");
  test_support::LoopbackSocket stalled(listener_.TlsPort(), 3 * kHandshakeTimeout);
  const auto start = std::chrono::steady_clock::now();
  stalled.Send(std::string("\x16\x03\x01\x00\xff\x01", 6));  // a ClientHello's start
  player.Send("during\r\n");
  EXPECT_NE(player.ReadUntil("[during]").find("[during]"), std::string::npos);
  EXPECT_EQ(LiveClients(), 1);
  char c;
  errno = 0;
  EXPECT_LE(stalled.Recv(&c, 1), 0);  // closed, with nothing said
  EXPECT_NE(errno, EAGAIN);           // by the server, not by our own time-out
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, kHandshakeTimeout - 500ms);
  EXPECT_LT(waited, 2 * kHandshakeTimeout);

  // A renewed certificate: the next handshake shows it, the player stays.
  ASSERT_EQ(runtime::LoadTls(second.cert, second.key), "");
  TlsPeer renewed(listener_.TlsPort(), second.cert);
  ASSERT_TRUE(renewed.connected());
  EXPECT_EQ(renewed.subject(), "second.test");
  player.Send("after\r\n");
  EXPECT_NE(player.ReadUntil("[after]").find("[after]"), std::string::npos);
  // A bad pair is refused and the context in use kept.
  EXPECT_NE(runtime::LoadTls(first.cert, second.key), "");
  TlsPeer still(listener_.TlsPort(), second.cert);
  EXPECT_TRUE(still.connected());
  EXPECT_EQ(still.subject(), "second.test");
}

// One address may have only so many handshakes under way: one more is closed at
// once, and a slot comes back when a handshake ends.
TEST_F(ListenerTest, TlsHandshakesPerAddressAreCapped) {
  test_support::TestCert cert("first.test");
  ASSERT_TRUE(cert.ok);
  ASSERT_EQ(runtime::LoadTls(cert.cert, cert.key), "");
  ASSERT_TRUE(listener_.Open("127.0.0.1", "0"));
  ASSERT_TRUE(listener_.OpenTls("127.0.0.1", "0"));
  thread_ = std::thread([this] { listener_.Run(); });
  std::vector<std::unique_ptr<test_support::LoopbackSocket>> stalled;
  for (int i = 0; i < kMaxHandshakesPerAddress; ++i) {
    stalled.push_back(std::make_unique<test_support::LoopbackSocket>(listener_.TlsPort(), 10s));
  }
  test_support::LoopbackSocket extra(listener_.TlsPort(), 10s);
  const auto start = std::chrono::steady_clock::now();
  char c;
  EXPECT_LE(extra.Recv(&c, 1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHandshakeTimeout - 1s);  // at once
  stalled.front()->Send("garbage, not a handshake\r\n");  // ends one handshake
  EXPECT_LE(stalled.front()->Recv(&c, 1), 0);
  TlsPeer player(listener_.TlsPort(), cert.cert);
  EXPECT_TRUE(player.connected());
  stalled.clear();
}

// A transport that reads a script then the end of the stream, and records what the
// client hands it: each write (the bytes of one gather write) and each push.
class RecordingTransport final : public Transport {
 public:
  RecordingTransport(asio::io_context& io, std::string input,
                     std::shared_ptr<std::vector<std::string>> events,
                     std::shared_ptr<std::mutex> mu)
      : input_(std::move(input)), events_(std::move(events)), mu_(std::move(mu)) {
    (void)io;
  }
  std::string PeerAddress() const override { return "127.0.0.1:40000"; }
  std::string LocalAddress() const override { return "127.0.0.1:4001"; }
  asio::awaitable<std::tuple<error_code, size_t>> ReadSome(asio::mutable_buffer buf) override {
    if (input_.empty()) co_return std::tuple(error_code(asio::error::eof), size_t{0});
    const size_t n = std::min(buf.size(), input_.size());
    std::copy_n(input_.data(), n, static_cast<char*>(buf.data()));
    input_.erase(0, n);
    co_return std::tuple(error_code(), n);
  }
  size_t WriteNow(std::span<const asio::const_buffer> bufs, error_code*) override {
    std::string bytes;
    for (const auto& b : bufs) bytes.append(static_cast<const char*>(b.data()), b.size());
    Record("write " + bytes);
    return bytes.size();
  }
  bool WritesFromAnyThread() const override { return true; }
  void AsyncWrite(std::vector<asio::const_buffer>,
                  std::function<void(error_code, size_t)>) override {
    ADD_FAILURE() << "every write is taken at once";
  }
  bool Pushes() const override { return true; }
  void PushNow() override { Record("push"); }
  void Cancel() override {}
  void DiscardInput() override {}
  void ShutdownSend() override {}
  error_code Close() override { return {}; }

 private:
  void Record(std::string e) {
    std::lock_guard lock(*mu_);
    events_->push_back(std::move(e));
  }
  std::string input_;
  std::shared_ptr<std::vector<std::string>> events_;
  std::shared_ptr<std::mutex> mu_;
};

// A reply pushed before its line ends goes out at once; output written after the
// push goes out when the line ends and is pushed too, so that Nagle's algorithm does
// not hold it until the peer acknowledges the first part. A line without a push is
// one write and no push.
TEST_F(ListenerTest, PushedRepliesGoOutAtOnceAndWhatFollowsIsPushed) {
  auto events = std::make_shared<std::vector<std::string>>();
  auto mu = std::make_shared<std::mutex>();
  runtime::Loop& loop = *runtime::Loops()[0];
  Client::Start(
      loop,
      std::make_unique<RecordingTransport>(loop.Context(), "plain\npush\npush more\n", events, mu),
      1);
  ASSERT_TRUE(WaitFor([] { return LiveClients() == 0; }));
  std::lock_guard lock(*mu);
  const std::vector<std::string> want = {
      "write WELCOME\r\n",  "write [plain]\r\n",     "write (pushed)\r\n",
      "write (pushed)\r\n", "write [push more]\r\n", "push",
  };
  EXPECT_EQ(*events, want);
}

TEST(JoinHostPortTest, BracketsIPv6) {
  EXPECT_EQ(JoinHostPort("127.0.0.1", "4001"), "127.0.0.1:4001");
  EXPECT_EQ(JoinHostPort("localhost", "telnet"), "localhost:telnet");
  EXPECT_EQ(JoinHostPort("::1", "4001"), "[::1]:4001");
  EXPECT_EQ(JoinHostPort("", "4001"), ":4001");
}

}  // namespace
}  // namespace veskar::comms
