#include "frontend/frontend.h"
#include "frontend/save_writer.h"
#include "frontend/test_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "attr/init.h"
#include "attr/player.h"
#include "config/config.h"
#include "frontend/accounts.h"
#include "frontend/crypto.h"
#include "frontend/data_dir_test.h"
#include "frontend/player_file.h"
#include "frontend/throttle.h"
#include "log/log.h"
#include "support/support.h"
#include "text/text.h"

namespace veskar::frontend {
namespace {

namespace fs = std::filesystem;

const std::string kP(kPrompt);
const std::string kAsk(kAccountPrompt);
const std::string kRed = "\x1b[31m", kGreen = "\x1b[32m", kYellow = "\x1b[33m", kOff = "\x1b[0m";
const std::string kAskPassword =
    "Enter the password for your account ID or just press enter to cancel:";
const std::string kIncorrect = kRed + "Acount ID or password is incorrect.\n" + kOff;
const std::string kMenuText(kMenu);

// The field's value, or "<missing>".
std::string Field(const recordjar::Record& r, std::string_view name) {
  const std::string* v = FindField(r, name);
  return v ? *v : "<missing>";
}

// The connection's output as the front end sees it: every write, in order. on_write
// sees each write as it arrives.
class FakeOutput : public has::Writer {
 public:
  size_t Write(std::string_view data) override {
    if (on_write) on_write(data);
    writes.emplace_back(data);
    return data.size();
  }
  std::vector<std::string> writes;
  std::function<void(std::string_view)> on_write;
};

// One connection's front end, driven line by line, on its own loop or on one it
// shares with others.
struct Conn {
  explicit Conn(uint64_t seq, std::shared_ptr<TestLoop> on = std::make_shared<TestLoop>())
      : loop(std::move(on)),
        out(std::make_shared<FakeOutput>()),
        fe(std::make_unique<FrontEnd>(log::NewConn(seq), out, loop->Poster())) {}
  // Parses line, lets the writers finish what it started, and returns everything
  // written meanwhile.
  std::string Say(std::string line) {
    size_t before = out->writes.size();
    open = fe->Parse(line);
    loop->Settle();
    return Since(before);
  }
  // Parses line and returns what was written at once, without waiting for the
  // writers (one may be held).
  std::string Type(std::string line) {
    size_t before = out->writes.size();
    open = fe->Parse(line);
    return Since(before);
  }
  std::string Since(size_t before) const {
    std::string all;
    for (size_t i = before; i < out->writes.size(); ++i) all += out->writes[i];
    return all;
  }
  std::shared_ptr<TestLoop> loop;
  std::shared_ptr<FakeOutput> out;
  std::unique_ptr<comms::FrontEnd> fe;
  bool open = true;
};

// Holds every writer before its next job until released (a slow disk).
class HeldWriters {
 public:
  HeldWriters() {
    SetBeforeWriteForTesting([released = released_] { released.wait(); });
  }
  ~HeldWriters() { Release(); }
  void Release() {
    if (done_) return;
    done_ = true;
    release_.set_value();
    SetBeforeWriteForTesting(nullptr);
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool done_ = false;
};

// A fresh data directory, default settings and a captured log.
class FrontEndTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    if (HasFatalFailure()) return;
    attr::Init();  // the record field names of every kind
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    WaitWritesForTesting();  // player files still being written
    log::SetSink(nullptr);
    DataDirTest::TearDown();
  }

  // Whether a log line ends with text (before its newline).
  bool Logged(std::string_view text) {
    std::lock_guard lock(mu_);
    return std::any_of(log_.begin(), log_.end(), [&](const std::string& l) {
      return std::string_view(l).substr(0, l.size() - 1).ends_with(text);
    });
  }

  // Runs the whole creation dialogue on c (already greeted), ending at the menu.
  // Runs the creation dialogue on c (already greeted) up to the gender question.
  void UpToGender(Conn& c, const std::string& id, const std::string& password,
                  const std::string& name) {
    c.Say("");
    c.Say(id);
    c.Say(password);
    c.Say(password);
    c.Say(name);
  }
  void Create(Conn& c, std::string id, std::string password, std::string name,
              std::string gender = "m") {
    UpToGender(c, id, password, name);
    c.Say(gender);
    WaitWritesForTesting();  // the first player file, written off the connection
  }
  fs::path PlayerFile(std::string_view id) { return Players() / (AccountKey(id) + ".vsk"); }

  std::mutex mu_;
  std::vector<std::string> log_;
};

// The greeting goes out as one message, then the account prompt; an empty greeting
// still gives an empty first line.
TEST_F(FrontEndTest, GreetingAndAccountPrompt) {
  config::Server.Greeting = "Welcome!";
  Conn c(0);
  EXPECT_EQ(c.Say(""), kOff + "Welcome!\n" + kAsk + "\n" + kP);

  config::Server.Greeting = "";
  Conn d(1);
  EXPECT_EQ(d.Say(""), kOff + "\n" + kAsk + "\n" + kP);
  EXPECT_TRUE(d.open);
}

// QUIT in any case, with white space around it, closes; once closed every Parse
// reports it and nothing more is written.
TEST_F(FrontEndTest, QuitAtTheAccountPromptCloses) {
  for (const char* quit : {"quit", "Quit", "  QUIT\t"}) {
    SCOPED_TRACE(quit);
    Conn c(0);
    c.Say("");
    EXPECT_EQ(c.Say(quit), "");
    EXPECT_FALSE(c.open);
    EXPECT_EQ(c.Say("anything"), "");
    EXPECT_FALSE(c.open);
    c.fe->Close();  // a second close does nothing
  }
}

// Every prompt of the dialogue and every refusal, byte for byte, down to the menu.
TEST_F(FrontEndTest, CreationDialogueWithEveryRefusal) {
  config::Login.AccountLength = 10;
  config::Login.PasswordLength = 8;
  const std::vector<test_support::Step> steps =
      test_support::CreationDialogue(" MyAccount1 ", kP, kMenuText);
  Conn c(7);
  c.Say("");
  for (const test_support::Step& s : steps) {
    SCOPED_TRACE(s.in);
    EXPECT_EQ(c.Say(s.in), s.out);
    EXPECT_TRUE(c.open);
  }
  WaitWritesForTesting();  // the first player file is written off the loop
  std::string key = AccountKey("MyAccount1");
  EXPECT_TRUE(Logged("[7] New account created: " + key + ".vsk"));
  EXPECT_TRUE(Logged("[7] Player saved: " + key + ".vsk"));
  EXPECT_TRUE(LoggedIn().Contains(key));

  // The file holds the account record and the player, and the password that was
  // confirmed, salted with the salt made for it.
  recordjar::Jar jar;
  ASSERT_EQ(ReadPlayerFile(key, &jar), ReadStatus::kRead);
  ASSERT_EQ(jar.size(), 2u);
  attr::Account account = attr::Account::Unmarshal(jar[0]);
  EXPECT_EQ(account.account, key);
  EXPECT_EQ(account.salt.size(), 32u);
  for (char ch : account.salt) {
    EXPECT_GE(ch, '!');
    EXPECT_LE(ch, '~');
  }
  EXPECT_EQ(account.password, EncodeDigest(PasswordDigest(account.salt, "the-password")));
  auto age = std::chrono::system_clock::now() - account.created;
  EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(1));
  EXPECT_EQ(Field(jar[1], "NAME"), "Alice");
  EXPECT_EQ(Field(jar[1], "ALIASES"), "ALICE PLAYER");
  EXPECT_EQ(Field(jar[1], "GENDER"), "FEMALE");
  EXPECT_EQ(Field(jar[1], "DESCRIPTION"), "This is an adventurer, just like you!");
  EXPECT_NE(text::ToUpper(Field(jar[1], "HEALTH")).find("CURRENT\u219230"), std::string::npos)
      << Field(jar[1], "HEALTH");
  EXPECT_NE(Field(jar[1], "BODY"), "<missing>");
  EXPECT_EQ(Field(jar[1], "PLAYER"), "<missing>");  // the account has its own record

  c.fe->Close();
  WaitWritesForTesting();
  EXPECT_FALSE(LoggedIn().Contains(key));
}

// An empty line at the ID, password, confirmation or name prompt cancels.
TEST_F(FrontEndTest, EmptyLineCancelsCreation) {
  const std::string kCancelled =
      kYellow + "Account creation cancelled.\n" + kOff + "\n" + kAsk + "\n" + kP;
  const std::vector<std::string> before[] = {
      {}, {"MyAccount1"}, {"MyAccount1", "password12"}, {"MyAccount1", "password12", "password12"}};
  for (const auto& lines : before) {
    SCOPED_TRACE(lines.size());
    Conn c(0);
    c.Say("");
    c.Say("");
    for (const std::string& l : lines) c.Say(l);
    EXPECT_EQ(c.Say(""), kCancelled);
    EXPECT_EQ(c.Say("Someone123"), kOff + kAskPassword + "\n" + kP);  // at the account prompt
  }
  EXPECT_FALSE(fs::exists(PlayerFile("MyAccount1")));
}

// An account whose file exists is refused, but only once the gender is chosen.
TEST_F(FrontEndTest, ExistingAccountIsRefusedAfterTheGender) {
  Conn a(0);
  a.Say("");
  Create(a, "MyAccount1", "password12", "Alice");
  a.fe->Close();

  Conn b(1);
  b.Say("");
  b.Say("");
  b.Say("MyAccount1");
  b.Say("password99");
  b.Say("password99");
  b.Say("Bob");
  EXPECT_EQ(b.Say("m"),
            kRed + "The account ID you used is not available.\n" + kOff + "\n" + kAsk + "\n" + kP);
  recordjar::Jar jar;
  ASSERT_EQ(ReadPlayerFile(AccountKey("MyAccount1"), &jar), ReadStatus::kRead);
  EXPECT_EQ(Field(jar[1], "NAME"), "Alice");  // the first account is untouched
}

// Wrong password, unknown account and right password, with their log lines; the ID
// is case-sensitive and white space around it is ignored.
TEST_F(FrontEndTest, LoginWithWrongAndRightPassword) {
  {
    Conn a(0);
    a.Say("");
    Create(a, "MyAccount1", "password12", "Alice");
  }
  std::string key = AccountKey("MyAccount1");
  Conn c(3);
  c.Say("");
  EXPECT_EQ(c.Say("MyAccount1"), kOff + kAskPassword + "\n" + kP);
  EXPECT_EQ(c.Say("password13"), kIncorrect + "\n" + kAsk + "\n" + kP);
  EXPECT_TRUE(Logged("[3] Password invalid for: " + key + ".vsk"));

  c.Say("myaccount1");
  EXPECT_EQ(c.Say("password12"), kIncorrect + "\n" + kAsk + "\n" + kP);
  EXPECT_TRUE(Logged("[3] Error opening account: " + AccountKey("myaccount1") + ".vsk"));

  c.Say("  MyAccount1 ");
  std::string password = "password12";
  size_t before = c.out->writes.size();
  c.open = c.fe->Parse(password);
  EXPECT_EQ(password, std::string(10, '\0'));  // the typed password is wiped
  c.loop->Settle();
  ASSERT_EQ(c.out->writes.size(), before + 1);
  EXPECT_EQ(c.out->writes.back(),
            kGreen + "Welcome back Alice!" + kOff + "\n" + kMenuText + "\n" + kP);
  EXPECT_TRUE(Logged("[3] Account login: " + key + ".vsk"));
  EXPECT_TRUE(LoggedIn().Contains(key));
}

// An empty password cancels the login; QUIT at the password prompt is a password.
TEST_F(FrontEndTest, PasswordPromptCancelAndQuit) {
  Conn c(0);
  c.Say("");
  c.Say("MyAccount1");
  EXPECT_EQ(c.Say(""), kYellow + "Login cancelled.\n" + kOff + "\n" + kAsk + "\n" + kP);
  c.Say("MyAccount1");
  EXPECT_EQ(c.Say("QUIT"), kIncorrect + "\n" + kAsk + "\n" + kP);
  EXPECT_TRUE(c.open);
}

// A correct password for an account in use is refused until the other connection
// closes.
TEST_F(FrontEndTest, AlreadyLoggedInIsRefusedUntilTheOtherCloses) {
  Conn a(0);
  a.Say("");
  Create(a, "MyAccount1", "password12", "Alice");

  Conn b(1);
  b.Say("");
  b.Say("MyAccount1");
  EXPECT_EQ(b.Say("password12"),
            kRed +
                "Acount is already logged in. If your connection to the server was "
                "unceramoniously terminated you may need to wait a while for the account to "
                "automatically logout.\n" +
                kOff + "\n" + kAsk + "\n" + kP);
  EXPECT_TRUE(Logged("[1] Account already logged in: " + AccountKey("MyAccount1") + ".vsk"));

  a.fe->Close();
  b.Say("MyAccount1");
  EXPECT_EQ(b.Say("password12"),
            kGreen + "Welcome back Alice!" + kOff + "\n" + kMenuText + "\n" + kP);
}

// A file with fewer than two records is reported as a problem with the account.
TEST_F(FrontEndTest, CorruptedAccountFile) {
  std::ofstream(PlayerFile("MyAccount1")) << "Account: x\nSalt: y\n";
  Conn c(2);
  c.Say("");
  c.Say("MyAccount1");
  EXPECT_EQ(c.Say("password12"),
            kRed + "Sorry, there is a problem with your account, please contact the admins.\n" +
                kOff + "\n" + kAsk + "\n" + kP);
  EXPECT_TRUE(Logged("[2] Account file corrupted: " + AccountKey("MyAccount1") + ".vsk"));
}

// Enter gives a fresh prompt, an unknown choice a red line and the menu stays; "1"
// keeps the player at the menu while there is no start location; "0" closes.
TEST_F(FrontEndTest, MenuChoices) {
  Conn c(0);
  c.Say("");
  Create(c, "MyAccount1", "password12", "Alice");
  EXPECT_EQ(c.Say(""), kP);
  EXPECT_EQ(c.Say("2"), kRed + "Invalid option selected." + kOff + "\n" + kP);
  EXPECT_EQ(c.Say("1"),
            kRed + "Sorry, the game cannot be entered at the moment." + kOff + "\n" + kP);
  EXPECT_TRUE(c.open);
  EXPECT_EQ(c.Say("2"), kRed + "Invalid option selected." + kOff + "\n" + kP);
  EXPECT_EQ(c.Say("0"), "");
  EXPECT_FALSE(c.open);
  EXPECT_FALSE(LoggedIn().Contains(AccountKey("MyAccount1")));
  std::string line = "1";
  EXPECT_FALSE(c.fe->Parse(line));
}

// Lines typed while a step waits (the password check, the first player file) are
// handled when it goes on, through the connection's resumer: one that leaves the
// server tells the connection so, which then closes at once.
TEST_F(FrontEndTest, HeldLinesThatLeaveCloseTheConnection) {
  {
    Conn a(0);
    a.Say("");
    Create(a, "MyAccount1", "password12", "Alice");
  }
  struct Case {
    std::string name;
    std::vector<std::string> lines;  // typed at once, after the greeting
  };
  const Case cases[] = {
      {"QuitAfterAWrongPassword", {"MyAccount1", "password13", "QUIT"}},
      {"MenuQuitAfterALogin", {"MyAccount1", "password12", "0"}},
      {"MenuQuitAfterCreation", {"", "MyAccount2", "password12", "password12", "Bob", "m", "0"}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Conn c(1);
    std::vector<bool> resumed;  // what each resumed work returned
    c.fe->SetResumer([&](const std::function<bool()>& work) { resumed.push_back(work()); });
    c.Say("");
    for (const std::string& line : tc.lines) c.Type(line);
    c.loop->Settle();
    WaitWritesForTesting();
    c.loop->Settle();
    ASSERT_FALSE(resumed.empty());
    EXPECT_FALSE(resumed.back());
    std::string line = "1";
    EXPECT_FALSE(c.fe->Parse(line));
  }
}

// A hand-written player file: the player lacking PLAYER gains it, and an inventory
// entry naming no record of the file is skipped.
TEST_F(FrontEndTest, LoginRebuildsPlayerFromAHandWrittenFile) {
  std::string salt = "saltsaltsalt";
  std::string hash = EncodeDigest(PasswordDigest(salt, "password12"));
  std::ofstream(PlayerFile("MyAccount1"))
      << "Account: " << AccountKey("MyAccount1") << "\nCreated: junk\nPassword: " << hash
      << "\nSalt: " << salt << "\n%%\nRef: #ME\nName: Carol\nAlias: CAROL\n"
      << "Inventory: #BALL #NOWHERE\n%%\nRef: #BALL\nName: a ball\nAlias: BALL\n"
      << "%%\nRef: #BALL\nName: a red ball\nAlias: BALL\n";
  Conn c(0);
  c.Say("");
  c.Say("MyAccount1");
  EXPECT_EQ(c.Say("password12"),
            kGreen + "Welcome back Carol!" + kOff + "\n" + kMenuText + "\n" + kP);
  auto* fe = static_cast<FrontEnd*>(c.fe.get());
  ASSERT_TRUE(fe->Player());
  EXPECT_TRUE(has::FindAlias(fe->Player()).HasAlias("PLAYER"));
  EXPECT_TRUE(has::FindAlias(fe->Player()).HasAlias("CAROL"));
  has::Inventory& inv = has::FindInventory(fe->Player());
  ASSERT_EQ(inv.Contents().size(), 1u);
  // A repeated reference names its last record.
  EXPECT_EQ(has::FindName(inv.Contents()[0]).Name(""), "a red ball");
  EXPECT_EQ(attr::Account::Unmarshal(has::FindPlayer(fe->Player()).MarshalAccount()).account,
            AccountKey("MyAccount1"));
  // A file without Health or Body gets the defaults.
  EXPECT_EQ(has::FindHealth(fe->Player()).State(), std::make_pair(30, 30));
  EXPECT_TRUE(has::FindBody(fe->Player()).Found());
  // The player writes to the connection, followed by its prompt.
  has::FindPlayer(fe->Player()).Write("hello");
  EXPECT_EQ(c.out->writes.back(), "hello" + kP);
}

// Under argon2id a new account's file holds the encoded string (the Salt field kept);
// a SHA-512 account logs in with its password and is rewritten with an argon2id one,
// which logs in again, and a wrong password still fails against either.
TEST_F(FrontEndTest, Argon2idNewAccountsAndUpgradedLogins) {
  config::Login.PasswordHash = config::HashKind::kArgon2id;
  config::Login.Argon2Memory = 64;
  config::Login.Argon2Time = 1;
  auto account_record = [&](std::string_view id) {
    std::ifstream in(PlayerFile(id));
    recordjar::Jar jar = recordjar::Read(in, "description");
    return jar.empty() ? recordjar::Record{} : jar[0];
  };
  {
    Conn a(0);
    a.Say("");
    Create(a, "NewAccount", "password12", "Alice");
  }
  recordjar::Record fresh = account_record("NewAccount");
  EXPECT_TRUE(Field(fresh, "PASSWORD").starts_with("$argon2id$v=19$m=64,t=1,p=1$"))
      << Field(fresh, "PASSWORD");
  EXPECT_EQ(Field(fresh, "SALT").size(), 32u);

  std::string salt = "saltsaltsalt";
  std::string sha = EncodeDigest(PasswordDigest(salt, "password12"));
  std::ofstream(PlayerFile("OldAccount1"))
      << "Account: " << AccountKey("OldAccount1") << "\nCreated: Fri, 01 Jan 2027 00:00:00 UTC"
      << "\nPassword: " << sha << "\nSalt: " << salt << "\n%%\nRef: #ME\nName: Carol\n";
  for (int round = 0; round < 2; ++round) {
    Conn c(1 + round);
    c.Say("");
    c.Say("OldAccount1");
    EXPECT_EQ(c.Say("password13"), kIncorrect + "\n" + kAsk + "\n" + kP);
    c.Say("OldAccount1");
    EXPECT_EQ(c.Say("password12"),
              kGreen + "Welcome back Carol!" + kOff + "\n" + kMenuText + "\n" + kP);
    c.Say("0");
    WaitWritesForTesting();
    recordjar::Record now = account_record("OldAccount1");
    EXPECT_TRUE(Field(now, "PASSWORD").starts_with("$argon2id$v=19$m=64,t=1,p=1$"))
        << Field(now, "PASSWORD");
    EXPECT_EQ(Field(now, "SALT"), salt);
  }
  EXPECT_TRUE(Logged("[1] Password hash upgraded: " + AccountKey("OldAccount1") + ".vsk"));
  EXPECT_FALSE(Logged("[2] Password hash upgraded: " + AccountKey("OldAccount1") + ".vsk"));

  // Back on sha512, the argon2id account still logs in and is left as it is.
  config::Login.PasswordHash = config::HashKind::kSha512;
  std::string before = Field(account_record("OldAccount1"), "PASSWORD");
  Conn d(5);
  d.Say("");
  d.Say("OldAccount1");
  EXPECT_EQ(d.Say("password12"),
            kGreen + "Welcome back Carol!" + kOff + "\n" + kMenuText + "\n" + kP);
  d.Say("0");
  WaitWritesForTesting();
  EXPECT_EQ(Field(account_record("OldAccount1"), "PASSWORD"), before);
}

// Past Login.FailureLimit the answers of an address's tries are held, not slept on:
// nothing is written until the timer fires; a try while an answer is held is refused
// even with the right password; the throttling is logged once; once the held answer
// is gone the right password logs in and clears the account.
TEST_F(FrontEndTest, ThrottledLoginsWaitForTheirAnswers) {
  {
    Conn a(0);
    a.Say("");
    Create(a, "MyAccount1", "password12", "Alice");
  }
  config::Login.FailureLimit = 2;
  config::Login.FailureWindow = std::chrono::minutes(1);
  Throttle::Clock::time_point now{};
  ResetLoginThrottleForTesting([&] { return now; });
  std::vector<std::pair<std::chrono::nanoseconds, std::function<void()>>> timers;
  SetAfterForTesting([&](std::chrono::nanoseconds d, std::function<void()> done) {
    timers.emplace_back(d, std::move(done));
  });
  auto fire = [&] {
    auto due = std::exchange(timers, {});
    for (auto& [d, done] : due) done();
  };

  Conn c(1);
  c.fe->SetPeer("10.0.0.1:5000");
  c.Say("");
  const std::string refused = kIncorrect + "\n" + kAsk + "\n" + kP;
  for (int i = 0; i < 2; ++i) {
    c.Say("MyAccount1");
    EXPECT_EQ(c.Say("password13"), refused);
  }
  c.Say("MyAccount1");
  EXPECT_EQ(c.Say("password13"), "");  // held for 1s
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].first, std::chrono::seconds(1));
  EXPECT_TRUE(
      Logged("[1] Login throttled: " + AccountKey("MyAccount1") + ".vsk from \"10.0.0.1\""));
  EXPECT_EQ(c.Say("MyAccount1"), "");
  EXPECT_EQ(c.Say("password12"), "");  // right, but tried while an answer is held
  ASSERT_EQ(timers.size(), 2u);
  EXPECT_EQ(timers[1].first, std::chrono::seconds(2));
  fire();
  std::string all;
  for (const std::string& w : c.out->writes) all += w;
  EXPECT_TRUE(all.ends_with(refused + kOff + kAskPassword + "\n" + kP + refused)) << all;
  EXPECT_FALSE(LoggedIn().Contains(AccountKey("MyAccount1")));

  now += std::chrono::seconds(3);
  c.Say("MyAccount1");
  EXPECT_EQ(c.Say("password12"), "");  // checked now, still answered late
  fire();
  EXPECT_EQ(c.out->writes.back(),
            kGreen + "Welcome back Alice!" + kOff + "\n" + kMenuText + "\n" + kP);
  {
    std::lock_guard lock(mu_);
    EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                            [](const std::string& l) {
                              return l.find("Login throttled") != std::string::npos;
                            }),
              1);
  }
  SetAfterForTesting(nullptr);
  config::ResetDefaults();
  ResetLoginThrottleForTesting();
}

// A file whose things hold each other (or themselves) logs in without looping: each
// thing goes into the first place that names it, never inside itself.
TEST_F(FrontEndTest, LoginSurvivesInventoriesThatLoop) {
  std::string salt = "saltsaltsalt";
  std::string hash = EncodeDigest(PasswordDigest(salt, "password12"));
  std::ofstream(PlayerFile("MyAccount1"))
      << "Account: " << AccountKey("MyAccount1") << "\nPassword: " << hash << "\nSalt: " << salt
      << "\n%%\nRef: #ME\nName: Dave\nInventory: #BAG #ME\n"
      << "%%\nRef: #BAG\nName: a bag\nInventory: #BOX #BAG\n"
      << "%%\nRef: #BOX\nName: a box\nInventory: #BAG #ME\n"
      << "%%\nRef: #X\nInventory: #Y\n%%\nRef: #Y\nInventory: #X\n";  // held by nobody
  Conn c(0);
  c.Say("");
  c.Say("MyAccount1");
  EXPECT_EQ(c.Say("password12"),
            kGreen + "Welcome back Dave!" + kOff + "\n" + kMenuText + "\n" + kP);
  auto* fe = static_cast<FrontEnd*>(c.fe.get());
  has::Inventory& inv = has::FindInventory(fe->Player());
  ASSERT_EQ(inv.Contents().size(), 1u);
  has::ThingPtr bag = inv.Contents()[0];
  ASSERT_EQ(has::FindInventory(bag).Contents().size(), 1u);
  EXPECT_TRUE(has::FindInventory(has::FindInventory(bag).Contents()[0]).Empty());
}

// A first file that cannot be written undoes the account: the player is told as a
// failed save would tell, creation is cancelled, and the ID is free again, with no
// file and nobody logged in.
TEST_F(FrontEndTest, FailedFirstSaveUndoesTheAccount) {
  Conn a(4);
  a.Say("");
  UpToGender(a, "MyAccount1", "password12", "Alice");
  fs::remove_all(dir_ / "players");
  EXPECT_EQ(a.Say("f"), kRed + "Oops! There was an error saving. Please notify admin." + kOff +
                            "\n" + kYellow + "Account creation cancelled.\n" + kOff + "\n" + kAsk +
                            "\n" + kP);
  const std::string key = AccountKey("MyAccount1");
  std::string tmp = (dir_ / "players" / (key + ".tmp")).string();
  EXPECT_TRUE(Logged("[4] Error saving player: " + tmp + ", No such file or directory"));
  EXPECT_TRUE(Logged("[4] New account not saved, creation undone: " + key + ".vsk"));
  EXPECT_FALSE(LoggedIn().Contains(key));
  EXPECT_EQ(static_cast<FrontEnd&>(*a.fe).Player(), nullptr);

  fs::create_directory(dir_ / "players");
  Conn b(5);
  b.Say("");
  Create(b, "MyAccount1", "password99", "Bob");
  EXPECT_EQ(b.out->writes.back(), kGreen + "\nWelcome Bob!" + kOff + "\n" + kMenuText + "\n" + kP);
  b.fe->Close();
}

// Nobody is welcomed to an account a crash could lose: with the disk held, the
// welcome, the menu and the replies to lines typed meanwhile wait; the file is on
// disk when the welcome goes out, and the held line is answered after it.
TEST_F(FrontEndTest, WelcomeWaitsForTheFirstFile) {
  Conn a(4);
  a.Say("");
  UpToGender(a, "MyAccount1", "password12", "Alice");
  bool file_at_welcome = false;
  a.out->on_write = [&](std::string_view data) {
    if (data.find("Welcome Alice!") != std::string_view::npos) {
      file_at_welcome = fs::exists(PlayerFile("MyAccount1"));
    }
  };
  HeldWriters held;
  EXPECT_EQ(a.Type("f"), "");
  EXPECT_EQ(a.Type("2"), "");  // an invalid menu choice, answered once the menu is up
  EXPECT_EQ(a.loop->Run(), 0);
  EXPECT_FALSE(fs::exists(PlayerFile("MyAccount1")));

  held.Release();
  a.loop->Settle();
  EXPECT_EQ(a.Since(0).substr(a.Since(0).find(kGreen + "\nWelcome")),
            kGreen + "\nWelcome Alice!" + kOff + "\n" + kMenuText + "\n" + kP + kRed +
                "Invalid option selected." + kOff + "\n" + kP);
  EXPECT_TRUE(file_at_welcome);
  EXPECT_TRUE(Logged("[4] Player saved: " + AccountKey("MyAccount1") + ".vsk"));
  a.fe->Close();
}

// A connection that ends while its first file is written leaves the account taken
// until the file is complete: a login meanwhile is refused as logged in (there is
// no file to check its password against), and one after the write finds the file
// whole.
TEST_F(FrontEndTest, LoginDuringAnUnfinishedFirstFileWaitsForNothing) {
  const std::string key = AccountKey("MyAccount1");
  Conn b(5);
  b.Say("");
  {
    Conn a(4);
    a.Say("");
    UpToGender(a, "MyAccount1", "password12", "Alice");
    HeldWriters held;
    EXPECT_EQ(a.Type("f"), "");
    a.fe->Close();
    EXPECT_TRUE(LoggedIn().Contains(key));
    EXPECT_FALSE(fs::exists(PlayerFile("MyAccount1")));

    b.Type("MyAccount1");
    size_t before = b.out->writes.size();
    EXPECT_EQ(b.Type("password12"), "");
    EXPECT_TRUE(test_support::WaitFor([&] { return b.loop->Run() > 0; }));
    EXPECT_TRUE(b.Since(before).starts_with(kRed + "Acount is already logged in."));
    EXPECT_TRUE(Logged("[5] Account already logged in: " + key + ".vsk"));
  }
  WaitWritesForTesting();
  EXPECT_FALSE(LoggedIn().Contains(key));
  b.Say("MyAccount1");
  EXPECT_EQ(b.Say("password12"),
            kGreen + "Welcome back Alice!" + kOff + "\n" + kMenuText + "\n" + kP);
  b.fe->Close();
}

// Nothing a stranger types waits on an account. While the account's writer is held
// behind its save, any number of wrong passwords are answered at once, and a player
// on the same loop keeps being answered. Only the right password waits for the
// account's writes (its player has left meanwhile), and then logs in on the file
// they leave, the lines typed behind it answered after it, in order.
TEST_F(FrontEndTest, WrongPasswordsNeverWaitOnAHeldAccount) {
  auto loop = std::make_shared<TestLoop>();
  Conn a(1);
  a.Say("");
  Create(a, "MyAccount1", "password12", "Alice");
  const std::string key = AccountKey("MyAccount1");
  Conn p(2, loop);
  p.Say("");
  Create(p, "OtherAccount", "password34", "Pat");
  constexpr int kStrangers = 15;
  std::vector<std::unique_ptr<Conn>> strangers;
  for (int i = 0; i < kStrangers; ++i) {
    strangers.push_back(std::make_unique<Conn>(10 + i, loop));
    strangers.back()->Say("");
  }
  Conn b(3, loop);
  b.Say("");

  size_t before = b.out->writes.size();
  {
    HeldWriters held;
    auto& fa = static_cast<FrontEnd&>(*a.fe);
    ASSERT_NE(SavePlayerLater(has::FindPlayer(fa.Player()).MarshalAccount(), *fa.Player(),
                              fa.Ordered(), &fa.Log()),
              nullptr);
    for (auto& s : strangers) {
      EXPECT_EQ(s->Type("MyAccount1"), kOff + kAskPassword + "\n" + kP);
      EXPECT_EQ(s->Type("wrong-password"), "");
    }
    EXPECT_TRUE(test_support::WaitFor([&] {
      loop->Run();
      return std::all_of(strangers.begin(), strangers.end(), [](const auto& s) {
        return s->Since(0).ends_with(kIncorrect + "\n" + kAsk + "\n" + kP);
      });
    }));
    EXPECT_EQ(p.Type("2"), kRed + "Invalid option selected." + kOff + "\n" + kP);
    EXPECT_TRUE(Logged("[10] Password invalid for: " + key + ".vsk"));

    a.fe->Close();  // the player leaves while the save is still held
    EXPECT_TRUE(LoggedIn().Contains(key));
    EXPECT_EQ(b.Type("MyAccount1"), kOff + kAskPassword + "\n" + kP);
    before = b.out->writes.size();
    EXPECT_EQ(b.Type("password12"), "");
    b.Type("2");  // held behind the login, answered by the menu after it
    // The check; the take it hands on waits behind the held save.
    EXPECT_TRUE(test_support::WaitFor([&] { return loop->Run() > 0; }));
    EXPECT_EQ(b.Since(before), "");
    EXPECT_EQ(p.Type("2"), kRed + "Invalid option selected." + kOff + "\n" + kP);
  }
  loop->Settle();
  EXPECT_EQ(b.Since(before), kGreen + "Welcome back Alice!" + kOff + "\n" + kMenuText + "\n" + kP +
                                 kRed + "Invalid option selected." + kOff + "\n" + kP);
  EXPECT_TRUE(Logged("[3] Account login: " + key + ".vsk"));
  b.fe->Close();
  p.fe->Close();
}

// A login whose connection ends while its account is being taken leaves the
// account free: the writer took it for a front end that is gone, and gives it back.
TEST_F(FrontEndTest, LoginOfAConnectionThatEndedFreesTheAccount) {
  {
    Conn a(1);
    a.Say("");
    Create(a, "MyAccount1", "password12", "Alice");
  }
  const std::string key = AccountKey("MyAccount1");
  Conn b(2);
  b.Say("");
  b.Say("MyAccount1");
  {
    HeldWriters held;
    EXPECT_EQ(b.Type("password12"), "");
    // The password is checked; the take waits on the held writer.
    EXPECT_TRUE(test_support::WaitFor([&] { return b.loop->Run() > 0; }));
    b.fe->Close();
  }
  b.loop->Settle();
  EXPECT_FALSE(LoggedIn().Contains(key));
  EXPECT_FALSE(Logged("[2] Account login"));
}

}  // namespace
}  // namespace veskar::frontend
