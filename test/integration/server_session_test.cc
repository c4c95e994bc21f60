// End-to-end tests of a connection's whole road: a real listener on 127.0.0.1 port 0,
// the real front end, player files in a scratch data directory, and plain blocking
// sockets as telnet-style peers. The bytes checked are those on the wire, after the
// connection has folded its output to 80 columns with CR LF line ends.
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include "attr/exits.h"
#include "attr/init.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/start.h"
#include "attr/thing.h"
#include "cmd/admins.h"
#include "cmd/cmd.h"
#include "cmd/save.h"
#include "comms/client.h"
#include "comms/front_end.h"
#include "comms/leases.h"
#include "comms/listener.h"
#include "config/config.h"
#include "frontend/frontend.h"
#include "frontend/game.h"
#include "frontend/save_writer.h"
#include "log/log.h"
#include "message/buffer.h"
#include "recordjar/recordjar.h"
#include "runtime/runtime.h"
#include "support/support.h"
#include "text/text.h"
#include "zones/loader.h"

namespace veskar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kRed = "\x1b[31m", kGreen = "\x1b[32m", kYellow = "\x1b[33m", kOff = "\x1b[0m";
const std::string kPrompt = "\x1b[35m>";
const std::string kAsk =
    "Enter your account ID or just press enter to create a new account, enter QUIT to leave "
    "the server:";
const std::string kAskPassword =
    "Enter the password for your account ID or just press enter to cancel:";
const std::string kNewPassword =
    "Enter a password to use for your account ID or just press enter to cancel:";
const std::string kConfirm = "Enter your password again to confirm or just press enter to cancel:";
const std::string kName = "Enter a name for your character or just press enter to cancel:";
const std::string kMenu =
    "\n  Main Menu\n  ---------\n\n  1. Enter game\n  0. Quit\n\nSelect an option:";
const std::string kBye = "\x1b[33m\r\nBye bye...\r\n\r\n\x1b[0m";

// One delivery of the front end as it appears on the wire.
std::string Wire(std::string_view text) { return text::Fold(text, 80); }

// Hex digits of a digest.
std::string Hex(const unsigned char* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", p[i]);
  return out;
}

// A digest of s with OpenSSL, worked out here rather than by the server's code.
std::vector<unsigned char> Digest(const EVP_MD* md, std::string_view s) {
  std::vector<unsigned char> d(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d.data(), &n, md, nullptr);
  d.resize(n);
  return d;
}

// The account key: MD5 of the account ID in lower-case hex.
std::string Md5Hex(std::string_view s) {
  std::vector<unsigned char> d = Digest(EVP_md5(), s);
  return Hex(d.data(), d.size());
}

// SHA-512 of salt and password in URL-safe Base64 with padding.
std::string PasswordHash(std::string_view salt, std::string_view password) {
  std::vector<unsigned char> d = Digest(EVP_sha512(), std::string(salt) + std::string(password));
  std::string b64(4 * ((d.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), d.data(),
                          static_cast<int>(d.size()));
  b64.resize(static_cast<size_t>(n));
  std::replace(b64.begin(), b64.end(), '+', '-');
  std::replace(b64.begin(), b64.end(), '/', '_');
  return b64;
}

using test_support::Count;

// Waits a few seconds at most for pred; the whole server can take longer than one
// package's test.
bool WaitFor(const std::function<bool()>& pred) { return test_support::WaitFor(pred, 5s); }

// A telnet-style peer on a blocking socket. Everything received is kept; Expect
// consumes it up to and including the text it waits for.
class Peer {
 public:
  // Reads wake up often so that deadlines hold.
  explicit Peer(uint16_t port) : socket_(port, std::chrono::milliseconds(100)) {}
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool connected() const { return socket_.connected(); }

  // Sends data as it stands.
  void Send(std::string_view data) { socket_.Send(data); }
  // Sends one typed line with the CR LF a telnet client ends it with.
  void Line(std::string_view line) { Send(std::string(line) + "\r\n"); }

  // Reads until text has arrived, the stream ends or the timeout passes. Returns
  // everything up to and including text and drops it from what is kept; on failure
  // returns "" and keeps what arrived (see Pending).
  std::string Expect(std::string_view text, std::chrono::milliseconds timeout = 3s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t at;
    while ((at = received_.find(text)) == std::string::npos) {
      if (ended_ || std::chrono::steady_clock::now() >= deadline) return "";
      ReadSome();
    }
    std::string got = received_.substr(0, at + text.size());
    received_.erase(0, at + text.size());
    return got;
  }

  // Sends a line and returns everything the server answers, up to and including the
  // prompt that ends its reply.
  std::string Say(std::string_view line) {
    Line(line);
    return Expect(kPrompt);
  }

  // Reads until the server ends the stream (or the timeout passes); returns and
  // consumes everything kept.
  std::string ReadToEnd(std::chrono::milliseconds timeout = 3s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_ && std::chrono::steady_clock::now() < deadline) ReadSome();
    return std::exchange(received_, "");
  }

  // Whether the server has ended the stream.
  bool Ended() const { return ended_; }
  const std::string& Pending() const { return received_; }

  void Close() { socket_.Close(); }

 private:
  void ReadSome() {
    char buf[4096];
    long n = socket_.Recv(buf, sizeof buf);
    if (n > 0) {
      received_.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      // As a telnet client does, close our side once the server has closed its own:
      // the server waits for that before it lets the connection go.
      ended_ = true;
      Close();
    }
  }

  test_support::LoopbackSocket socket_;
  bool ended_ = false;
  std::string received_;
};

class ServerSessionTest : public testing::Test {
 protected:
  // The loops the suite runs: the first kLoops of runtime::Loops().
  static constexpr unsigned kLoops = 4;

  // As at start-up: the field registry, the buffer pool and the thread pool.
  static void SetUpTestSuite() {
    config::ResetDefaults();
    attr::Init();
    message::Init();
    runtime::StartPool(kLoops);
  }
  static void TearDownTestSuite() { runtime::StopPool(); }

  void SetUp() override {
    char tmpl[] = "/tmp/veskar-integration-XXXXXX";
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
    if (thread_.joinable()) {
      listener_->Stop();
      thread_.join();
    }
    EXPECT_TRUE(WaitFor([] { return comms::LiveClients() == 0; })) << "a connection never ended";
    comms::SetFrontEndFactory(nullptr);
    frontend::WaitWritesForTesting();  // player files still being written
    log::SetSink(nullptr);
    if (HasFailure() || std::getenv("INTEGRATION_TEST_LOG")) {
      std::lock_guard lock(log_mu_);
      for (const auto& line : log_) std::fputs(line.c_str(), stderr);
    }
    fs::remove_all(dir_);
    config::ResetDefaults();
  }

  // Starts the listener once the test has set the configuration (the quota is made
  // from the settings when the listener opens).
  void Start() {
    listener_ = std::make_unique<comms::Listener>();
    ASSERT_TRUE(listener_->Open("127.0.0.1", "0"));
    thread_ = std::thread([this] { listener_->Run(); });
  }

  uint16_t Port() const { return listener_->Port(); }

  // A connected peer that has been greeted and waits at the account prompt.
  std::unique_ptr<Peer> Greeted() {
    auto peer = std::make_unique<Peer>(Port());
    EXPECT_TRUE(peer->connected());
    EXPECT_NE(peer->Expect(kPrompt), "");
    return peer;
  }

  // Runs the creation dialogue on a greeted peer, ending at the menu.
  void Create(Peer& peer, std::string_view id, std::string_view password, std::string_view name,
              std::string_view gender = "m") {
    for (std::string_view line : {std::string_view(), id, password, password, name})
      ASSERT_NE(peer.Say(line), "") << line;
    ASSERT_NE(peer.Say(gender).find("Select an option:"), std::string::npos);
  }

  // Logs in on a greeted peer; returns the reply to the password.
  std::string Login(Peer& peer, std::string_view id, std::string_view password) {
    EXPECT_EQ(peer.Say(id), Wire(kOff + kAskPassword + "\n" + kPrompt));
    return peer.Say(password);
  }

  // Creates an account on a connection of its own and leaves from the menu.
  void CreateAndLeave(std::string_view id, std::string_view password, std::string_view name) {
    auto peer = Greeted();
    Create(*peer, id, password, name);
    peer->Line("0");
    EXPECT_NE(peer->ReadToEnd().find("Bye bye..."), std::string::npos);
  }

  // Returns once every running loop has run a posted no-op: what the loops did before
  // happens before what the test does next, and what the test did before happens
  // before what they do next. Around a change of a setting a connection reads, this
  // keeps the change in order with the reads for the race detector as well.
  static void SyncWithLoops() {
    std::vector<std::future<void>> done;
    for (runtime::Loop* loop : runtime::Loops().first(kLoops)) {
      auto ran = std::make_shared<std::promise<void>>();
      done.push_back(ran->get_future());
      asio::post(loop->Context(), [ran] { ran->set_value(); });
    }
    for (std::future<void>& f : done) f.wait();
  }

  bool Logged(std::string_view text) {
    std::lock_guard lock(log_mu_);
    return std::any_of(log_.begin(), log_.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  bool WaitLogged(std::string_view text) {
    return WaitFor([&] { return Logged(text); });
  }

  fs::path PlayerFile(std::string_view id) { return dir_ / "players" / (Md5Hex(id) + ".vsk"); }

  fs::path dir_;
  std::unique_ptr<comms::Listener> listener_;
  std::thread thread_;
  std::mutex log_mu_;
  std::vector<std::string> log_;  // guarded by log_mu_
};

// The greeting and the account prompt, folded at 80 columns with CR LF line ends.
TEST_F(ServerSessionTest, GreetingAndAccountPrompt) {
  Start();
  Peer peer(Port());
  ASSERT_TRUE(peer.connected());
  EXPECT_EQ(peer.Expect(kPrompt),
            "\x1b[0mWelcome to the test world!\r\n"
            "Enter your account ID or just press enter to create a new account, enter QUIT to\r\n"
            "leave the server:\r\n\x1b[35m>");
  EXPECT_EQ(peer.Pending(), "");  // nothing more until the peer types
}

// Quitting at the account prompt: "Bye bye..." and the end of the stream.
TEST_F(ServerSessionTest, QuitAtTheAccountPrompt) {
  Start();
  auto peer = Greeted();
  peer->Line("quit");
  EXPECT_EQ(peer->ReadToEnd(), kBye);
  EXPECT_TRUE(peer->Ended());
  EXPECT_TRUE(WaitLogged("[0] frontend closed"));
  EXPECT_TRUE(WaitLogged("[0] connection closed"));
}

// Every prompt and refusal of account creation, byte for byte; then the player file
// on disk: its name, the account record's fields and the player record.
TEST_F(ServerSessionTest, CreationDialogueAndPlayerFile) {
  config::Login.PasswordLength = 8;
  Start();
  auto peer = Greeted();
  const std::vector<test_support::Step> steps =
      test_support::CreationDialogue("  integration@example.org  ", kPrompt, kMenu);
  for (const test_support::Step& s : steps) {
    SCOPED_TRACE(s.in);
    EXPECT_EQ(peer->Say(s.in), Wire(s.out));
  }
  EXPECT_EQ(peer->Pending(), "");
  frontend::WaitWritesForTesting();  // the first player file is written off the loop

  const std::string key = Md5Hex("integration@example.org");
  EXPECT_TRUE(Logged("[0] New account created: " + key + ".vsk"));
  EXPECT_TRUE(Logged("[0] Player saved: " + key + ".vsk"));
  const fs::path file = PlayerFile("integration@example.org");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir_ / "players" / (key + ".tmp")));
  std::ifstream in(file);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // The account record: exactly its four fields, in name order, with capitalised names.
  std::istringstream stream(raw);
  recordjar::Jar jar = recordjar::Read(stream, "description");
  ASSERT_EQ(jar.size(), 2u) << raw;
  const recordjar::Record& account = jar[0];
  EXPECT_EQ(account.size(), 4u) << raw;
  EXPECT_TRUE(std::regex_search(raw, std::regex("^ *Account: [0-9a-f]{32}\n *Created: .*\n"
                                                " *Password: .*\n *Salt: .*\n%%\n")))
      << raw;
  auto field = [](const recordjar::Record& r, const std::string& name) {
    auto it = r.find(name);
    if (it == r.end()) return std::string("<missing>");
    size_t b = it->second.find_first_not_of(" \t\n"), e = it->second.find_last_not_of(" \t\n");
    return b == std::string::npos ? std::string() : it->second.substr(b, e - b + 1);
  };
  EXPECT_EQ(field(account, "ACCOUNT"), key);
  const std::string salt = field(account, "SALT");
  EXPECT_EQ(salt.size(), 32u);
  for (char c : salt) {
    EXPECT_GE(c, '!');
    EXPECT_LE(c, '~');
  }
  // The confirmed password with the salt made for it.
  EXPECT_EQ(field(account, "PASSWORD"), PasswordHash(salt, "the-password"));
  EXPECT_EQ(field(account, "PASSWORD").size(), 88u);
  EXPECT_TRUE(std::regex_match(field(account, "CREATED"),
                               std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|)"
                                          R"(May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} )"
                                          R"(\d\d:\d\d:\d\d \+0000)")))
      << field(account, "CREATED");

  // The player record.
  const recordjar::Record& player = jar[1];
  EXPECT_TRUE(std::regex_match(field(player, "REF"), std::regex("#UID-[0-9A-Z]+")))
      << field(player, "REF");
  EXPECT_EQ(field(player, "NAME"), "Alice");
  EXPECT_EQ(field(player, "ALIASES"), "ALICE PLAYER");
  EXPECT_EQ(field(player, "GENDER"), "FEMALE");
  EXPECT_EQ(field(player, "DESCRIPTION"), "This is an adventurer, just like you!");
  EXPECT_NE(field(player, "HEALTH").find("30"), std::string::npos) << raw;
  EXPECT_NE(field(player, "BODY"), "<missing>") << raw;
  EXPECT_EQ(field(player, "PLAYER"), "<missing>") << raw;

  peer->Line("0");
  EXPECT_EQ(peer->ReadToEnd(), kBye);
}

// A wrong password and an unknown account get the same words; the right password
// welcomes the player back to the menu.
TEST_F(ServerSessionTest, LoginWithWrongAndRightPassword) {
  Start();
  CreateAndLeave("login-test-account", "correct-horse", "Bob");
  const std::string kIncorrect =
      Wire(kRed + "Acount ID or password is incorrect.\n" + kOff + "\n" + kAsk + "\n" + kPrompt);
  auto peer = Greeted();
  EXPECT_EQ(Login(*peer, "login-test-account", "wrong-horse"), kIncorrect);
  EXPECT_EQ(Login(*peer, "Login-test-account", "correct-horse"), kIncorrect);
  EXPECT_EQ(Login(*peer, "login-test-account", "correct-horse"),
            Wire(kGreen + "Welcome back Bob!" + kOff + "\n" + kMenu + "\n" + kPrompt));
  const std::string key = Md5Hex("login-test-account");
  EXPECT_TRUE(Logged("[1] Password invalid for: " + key + ".vsk"));
  EXPECT_TRUE(Logged("[1] Error opening account: " + Md5Hex("Login-test-account") + ".vsk"));
  EXPECT_TRUE(Logged("[1] Account login: " + key + ".vsk"));
}

// With Login.HidePassword the client is asked not to echo at every password prompt
// (IAC WILL ECHO just before its text) and to echo again once the password line is in
// (IAC WONT ECHO and the line end the client did not echo); the client's answers to
// these, ahead of its next line, are filtered out.
TEST_F(ServerSessionTest, HidePasswordAsksTheClientNotToEcho) {
  config::Login.HidePassword = true;
  Start();
  const std::string kWill = "\xff\xfb\x01", kWont = "\xff\xfc\x01";
  const std::string kDo = "\xff\xfd\x01", kDont = "\xff\xfe\x01";
  struct Step {
    std::string in;
    std::string out;  // as the front end delivers it, before folding
  };
  const Step steps[] = {
      {"", ""},  // the explanation of account IDs; "" leaves a reply unchecked
      {"hidden@example.org", kOff + kWill + kNewPassword + "\n" + kPrompt},
      {kDo + "short", kOff + kWont + "\n" + kRed +
                          "Password is too short. Needs to be 10 characters or longer.\n" + kOff +
                          "\n" + kWill + kNewPassword + "\n" + kPrompt},
      {kDont + kDo + "the-password", kOff + kWont + "\n" + kWill + kConfirm + "\n" + kPrompt},
      {kDont + kDo + "the-password", kOff + kWont + "\n" + kName + "\n" + kPrompt},
      {kDont + "Hidden", ""},
      {"f", ""},
  };
  auto peer = Greeted();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.in);
    const std::string reply = peer->Say(s.in);
    ASSERT_NE(reply, "");
    if (!s.out.empty()) {
      EXPECT_EQ(reply, Wire(s.out));
    }
  }
  peer->Line("0");
  EXPECT_NE(peer->ReadToEnd().find("Bye bye..."), std::string::npos);

  peer = Greeted();
  EXPECT_EQ(peer->Say("hidden@example.org"), Wire(kOff + kWill + kAskPassword + "\n" + kPrompt));
  EXPECT_EQ(peer->Say(kDo + "the-password"),
            Wire(kOff + kWont + "\n" + kGreen + "Welcome back Hidden!" + kOff + "\n" + kMenu +
                 "\n" + kPrompt));
  peer->Line(kDont + "0");
  EXPECT_NE(peer->ReadToEnd().find("Bye bye..."), std::string::npos);
}

// Only the accounts listed in Debug.Admins, by the ID typed at login, reach the
// administrator commands; any other player gets the refusal of a disabled command.
TEST_F(ServerSessionTest, OnlyAdminsMayDump) {
  config::Debug.AllowDump = true;
  config::Debug.Admins = {"Admin Account"};
  frontend::Init();
  zones::Load();  // no zones: the void is somewhere to stand
  Start();
  auto admin = Greeted();
  Create(*admin, "Admin Account", "admin-password", "Ann");
  auto other = Greeted();
  Create(*other, "admin account", "other-password", "Bob");  // not the same ID
  for (Peer* p : {admin.get(), other.get()}) ASSERT_NE(p->Say("1"), "");
  ASSERT_NE(admin->Expect("Bob emerges"), "");  // the other's arrival
  ASSERT_NE(admin->Expect(kPrompt), "");
  const std::string dump = admin->Say("#DUMP void");
  EXPECT_NE(dump.find("*attr.Thing - uid: "), std::string::npos) << dump;
  EXPECT_EQ(other->Say("#DUMP void"),
            Wire(kRed +
                 "The #DUMP, #UDUMP and #LDUMP commands are not available. Server not running "
                 "with configuration option Debug.AllowDump=true\n" +
                 "\x1b[35mH:\x1b[32m30\x1b[35m>"));  // the prompt in the game
  for (Peer* p : {admin.get(), other.get()}) {
    p->Line("QUIT");
    p->Line("0");
    EXPECT_NE(p->ReadToEnd().find("Bye bye..."), std::string::npos);
  }
  EXPECT_TRUE(WaitFor([] { return comms::LiveClients() == 0; }));
  zones::UnloadForTesting();
  cmd::SetAdmins({});
  cmd::SetSaver(nullptr);
}

// Two connections, one account: the second is refused while the first is logged in
// and admitted once the first has left.
TEST_F(ServerSessionTest, AlreadyLoggedInIsRefused) {
  Start();
  auto first = Greeted();
  Create(*first, "shared-account", "password12", "Carol");
  auto second = Greeted();
  EXPECT_EQ(Login(*second, "shared-account", "password12"),
            Wire(kRed +
                 "Acount is already logged in. If your connection to the server was "
                 "unceramoniously terminated you may need to wait a while for the account to "
                 "automatically logout.\n" +
                 kOff + "\n" + kAsk + "\n" + kPrompt));
  EXPECT_TRUE(Logged("[1] Account already logged in: " + Md5Hex("shared-account") + ".vsk"));
  first->Line("0");
  EXPECT_EQ(first->ReadToEnd(), kBye);
  EXPECT_TRUE(WaitLogged("[0] connection closed"));
  EXPECT_NE(Login(*second, "shared-account", "password12").find("Welcome back Carol!"),
            std::string::npos);
}

// At the menu: enter gives a bare prompt, "2" the red complaint with no menu; "0"
// says goodbye and ends the stream.
TEST_F(ServerSessionTest, MenuInvalidOptionAndQuit) {
  Start();
  auto peer = Greeted();
  Create(*peer, "menu-test-account", "password12", "Dave");
  EXPECT_EQ(peer->Say(""), kPrompt);
  EXPECT_EQ(peer->Say("2"), kRed + "Invalid option selected." + kOff + "\r\n" + kPrompt);
  peer->Line("0");
  EXPECT_EQ(peer->ReadToEnd(), kBye);
  EXPECT_TRUE(peer->Ended());
  EXPECT_TRUE(WaitLogged("[0] frontend closed"));
  EXPECT_TRUE(WaitLogged("[0] connection closed"));
}

// A line of 600 bytes is refused once and thrown away; the next line is handled.
TEST_F(ServerSessionTest, LineTooLong) {
  Start();
  auto peer = Greeted();
  peer->Line(std::string(600, 'x'));
  EXPECT_EQ(peer->Expect(kPrompt), "\x1b[31m\r\nYou type too much.\r\n\x1b[35m>");
  EXPECT_EQ(peer->Say("some-account"), Wire(kOff + kAskPassword + "\n" + kPrompt));
  EXPECT_EQ(Count(peer->Pending(), "You type too much."), 0);
}

// Backspace edits what was typed before the front end sees it: in a name, and in a
// password that then logs in as typed without the rubbed-out letters.
TEST_F(ServerSessionTest, BackspaceEditsReachTheFrontEnd) {
  Start();
  auto peer = Greeted();
  peer->Say("");
  peer->Say("backspace-account");
  peer->Say("password1X\b2");
  peer->Say("password12");  // the confirmation matches the edited password
  EXPECT_EQ(peer->Say("Eva\x7f\bve"),
            Wire(kOff + "Would you like Eve to be male or female?\n" + kPrompt));
  peer->Say("f");
  peer->Line("0");
  peer->ReadToEnd();

  auto again = Greeted();
  EXPECT_NE(Login(*again, "\bbackspace-account\t", "password12").find("Welcome back Eve!"),
            std::string::npos);
}

// No complete line within the idle timeout: a line feed, the red notice and the
// goodbye; a logged-in account is logged out so it can log in again.
TEST_F(ServerSessionTest, IdleConnectionIsClosed) {
  Start();
  CreateAndLeave("idle-test-account", "password12", "Fred");
  auto peer = Greeted();
  EXPECT_NE(Login(*peer, "idle-test-account", "password12"), "");
  // Logged in under the default timeout, however slow the replies. The reader takes
  // the timeout afresh for each line, so the short one holds from the line after
  // the change: its reply is written before the reader waits again.
  SyncWithLoops();
  config::Server.IdleTimeout = 400ms;
  SyncWithLoops();
  EXPECT_NE(peer->Say("look"), "");
  peer->Send("half a line");
  EXPECT_EQ(peer->ReadToEnd(), "\r\n\x1b[31m\r\nIdle connection terminated by server.\r\n" + kBye);
  EXPECT_TRUE(peer->Ended());
  EXPECT_TRUE(WaitLogged("[1] connection closed"));
  EXPECT_TRUE(Logged("[1] connection error: read tcp 127.0.0.1:"));
  EXPECT_TRUE(Logged("->???: i/o timeout"));  // the peer's address is not logged

  auto again = Greeted();
  EXPECT_NE(Login(*again, "idle-test-account", "password12").find("Welcome back Fred!"),
            std::string::npos);
}

// With every lease taken the next peer hears the server is busy and is never
// greeted; once a player leaves the next one is admitted.
TEST_F(ServerSessionTest, ServerTooBusyWhenLeasesAreTaken) {
  comms::InitLeases(2);
  Start();
  auto a = Greeted();
  auto b = Greeted();
  {
    Peer busy(Port());
    EXPECT_EQ(busy.ReadToEnd(),
              "\x1b[31m\r\nServer too busy. Please come back in a short while.\r\n" + kBye);
  }
  EXPECT_TRUE(WaitLogged("[2] connection error: Server Full"));
  EXPECT_TRUE(WaitLogged("[2] connection closed"));
  a->Line("quit");
  a->ReadToEnd();
  EXPECT_TRUE(WaitFor([] { return comms::LeasesFree() == 1; }));
  auto c = Greeted();
  EXPECT_TRUE(c->connected());
  EXPECT_EQ(comms::LeasesFree(), 0);
}

// With a quota window the fifth connection from one address within it gets one red
// line and is dropped, without a connection number.
TEST_F(ServerSessionTest, QuotaRefusesTheFifthConnection) {
  config::Quota.Window = 60s;
  Start();
  std::vector<std::unique_ptr<Peer>> admitted;
  for (int i = 0; i < 4; ++i) admitted.push_back(Greeted());
  Peer refused(Port());
  EXPECT_EQ(refused.ReadToEnd(),
            "\x1b[31m\nToo many repeat connections. Please try again later.\n\n\x1b[0m");
  EXPECT_TRUE(refused.Ended());
  // The admitted ones are unaffected.
  EXPECT_EQ(admitted[3]->Say("acct-for-quota"), Wire(kOff + kAskPassword + "\n" + kPrompt));
  admitted.clear();
  EXPECT_TRUE(WaitLogged("[3] connection closed"));
  EXPECT_FALSE(Logged("[4]"));
}

// Peers that vanish mid-line, at the password prompt and at the menu: the server
// logs the drop, writes no player file for a dialogue left half-way, logs the account
// out and serves the next peer.
TEST_F(ServerSessionTest, PeerVanishesMidLine) {
  Start();
  {
    auto peer = Greeted();
    peer->Say("");
    peer->Say("vanishing-account");
    peer->Send("a password ha");
  }
  EXPECT_TRUE(WaitLogged("[0] connection error: connection dropped by remote client"));
  EXPECT_TRUE(WaitLogged("[0] connection closed"));
  EXPECT_FALSE(fs::exists(PlayerFile("vanishing-account")));
  {
    auto peer = Greeted();
    Create(*peer, "vanishing-account", "password12", "Gina");
    peer->Send("1 2 3");
  }
  EXPECT_TRUE(WaitLogged("[1] connection closed"));
  EXPECT_TRUE(WaitFor([] { return comms::LeasesFree() == 16; }));
  auto peer = Greeted();
  EXPECT_NE(Login(*peer, "vanishing-account", "password12").find("Welcome back Gina!"),
            std::string::npos);
}

}  // namespace
}  // namespace veskar

namespace veskar {
namespace {

// A SAVE whose player file waits on a slow disk holds no lock and no loop while it
// waits: another player's command in the room whose lock the SAVE took is answered
// meanwhile, and the saving player's reply follows once the write has ended.
TEST_F(ServerSessionTest, SaveOnASlowDiskDelaysNoOtherCommand) {
  cmd::Init();
  frontend::Init();
  has::ThingPtr hall = attr::NewThing(attr::NewName("The Hall"), attr::NewInventory(),
                                      attr::NewExits(), attr::NewStart());
  std::promise<void> disk;
  std::shared_future<void> slow = disk.get_future().share();
  std::atomic<bool> writing{false};
  Start();
  auto ann = Greeted();
  Create(*ann, "AnnAccount", "password12", "Ann");
  auto bob = Greeted();
  Create(*bob, "BobAccount", "password12", "Bob");
  ASSERT_NE(ann->Say("1").find("The Hall"), std::string::npos);
  ASSERT_NE(bob->Say("1").find("The Hall"), std::string::npos);
  // The disk slows down once the accounts exist: their welcome waits for the file.
  frontend::SetBeforeWriteForTesting([&] {
    writing = true;
    slow.wait();
  });

  ann->Line("SAVE");
  ASSERT_TRUE(WaitFor([&] { return writing.load(); }));
  EXPECT_NE(bob->Say("LOOK").find("The Hall"), std::string::npos);
  disk.set_value();
  EXPECT_NE(ann->Expect("\x1b[32mYou have been saved."), "");
  EXPECT_TRUE(WaitLogged("Player saved: " + Md5Hex("AnnAccount") + ".vsk"));

  frontend::SetBeforeWriteForTesting(nullptr);
  ann.reset();
  bob.reset();
  EXPECT_TRUE(WaitFor([] { return comms::LiveClients() == 0; }));
  frontend::WaitWritesForTesting();
  hall->Free();
}

// Standard error made a pipe that nobody reads until Drain, which reads it to its end,
// puts standard error back and returns what was read. Also done on the way out of a
// failed test, so that nothing it reports waits on the unread pipe.
class UnreadStderr {
 public:
  UnreadStderr() {
    int p[2];
    if (pipe(p) != 0) return;
    saved_ = dup(STDERR_FILENO);
    dup2(p[1], STDERR_FILENO);
    close(p[1]);
    read_end_ = p[0];
  }
  UnreadStderr(const UnreadStderr&) = delete;
  UnreadStderr& operator=(const UnreadStderr&) = delete;
  ~UnreadStderr() { Drain(); }
  bool Ok() const { return read_end_ >= 0 && saved_ >= 0; }

  std::string Drain() {
    if (read_end_ < 0) return out_;
    std::thread reader([this] {
      char buf[65536];
      for (ssize_t n; (n = read(read_end_, buf, sizeof buf)) > 0;) out_.append(buf, n);
    });
    flushed_ = log::Flush(60s);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    reader.join();
    close(read_end_);
    read_end_ = -1;
    return out_;
  }
  // Whether Drain saw every line logged before it written out.
  bool Flushed() const { return flushed_; }

 private:
  int read_end_ = -1;
  int saved_ = -1;
  bool flushed_ = false;
  std::string out_;
};

// A standard error that nobody reads (a paused terminal, a stuck log collector) stops
// no loop: with the log's writer stuck behind a full pipe and its queue full, a player
// is still greeted, creates an account and leaves, while every connection logs.
TEST_F(ServerSessionTest, UnreadStandardErrorStopsNoPlayer) {
  log::SetSink(nullptr);
  UnreadStderr unread;
  ASSERT_TRUE(unread.Ok());
  // Far more than the pipe and the log's queue hold.
  const std::string filler(250, 'f');
  for (int i = 0; i < 12000; ++i) VLOG("{}", filler);

  Start();
  auto peer = Greeted();
  Create(*peer, "unread-stderr", "password12", "Erin");
  peer->Line("0");
  EXPECT_EQ(peer->ReadToEnd(), kBye);
  peer.reset();
  EXPECT_TRUE(WaitFor([] { return comms::LiveClients() == 0; }));

  std::string out = unread.Drain();
  EXPECT_TRUE(unread.Flushed());
  EXPECT_NE(out.find("Log queue full: "), std::string::npos);
}

}  // namespace
}  // namespace veskar
