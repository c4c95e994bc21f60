#include "frontend/login.h"

#include <span>

#include "frontend/account.h"
#include "frontend/accounts.h"
#include "frontend/crypto.h"
#include "frontend/player.h"
#include "frontend/player_file.h"
#include "frontend/save_writer.h"
#include "recordjar/decode/decode.h"
#include "text/text.h"

namespace veskar::frontend {

namespace {

constexpr std::string_view kIncorrect = "Acount ID or password is incorrect.\n";

}  // namespace

void NewLogin(FrontEnd& f) { std::make_shared<Login>(f)->AccountDisplay(); }

void Login::AccountDisplay() {
  if (message::Buffer* b = f_.Buf()) b->Send(kAccountPrompt);
  f_.SetNext([self = shared_from_this()] { self->AccountProcess(); });
}

void Login::AccountProcess() {
  std::string_view in = f_.Input();
  if (in.empty()) {
    NewAccount(f_);
    return;
  }
  if (text::ToUpper(in) == "QUIT") {
    f_.Close();
    return;
  }
  account_ = AccountKey(in);
  f_.PasswordPrompt("Enter the password for your account ID or just press enter to cancel:");
  f_.SetNext([self = shared_from_this()] { self->PasswordProcess(); });
}

void Login::Refuse(std::string_view message) {
  f_.SendBad(message);
  f_.AccountPrompt();
}

// A login's work on the account's writer: the file read, the password checked
// against it and, when it matches, the account taken, all in that account's job
// order. So a player leaving at the same moment either has logged out, and its last
// file is what was read, or is still logged in and the login is refused: no login
// takes an account with a file older than its last save.
struct Login::Attempt {
  Attempt(std::string k, std::string_view typed) : key(std::move(k)), password(typed) {}
  // Logs the account out again when it was taken for a connection that has gone.
  ~Attempt() {
    if (taken && !claimed) LoggedIn().Remove(key);
    Zero(password);
  }
  // The writer's half. Wipes the password.
  void Run() {
    status = ReadPlayerFile(key, &jar);
    if (status == ReadStatus::kRead && jar.size() >= 2) {
      const std::string* salt_field = FindField(jar[0], "SALT");
      const std::string* hash_field = FindField(jar[0], "PASSWORD");
      std::string salt = salt_field ? recordjar::decode::Bytes(*salt_field) : std::string();
      std::string stored = hash_field ? recordjar::decode::String(*hash_field) : std::string();
      Digest digest = PasswordDigest(salt, password);
      std::string typed = EncodeDigest(digest);
      Zero(digest);
      match = SameBytes(typed, stored);
      Zero(typed);
      if (match) taken = LoggedIn().TryAdd(key);
    }
    Zero(password);
  }
  // A job that failed: as if the file could not be opened, the account not kept.
  void Failed() {
    Zero(password);
    if (taken) LoggedIn().Remove(key);
    taken = match = false;
    status = ReadStatus::kCannotOpen;
  }

  const std::string key;
  std::string password;
  ReadStatus status = ReadStatus::kCannotOpen;
  recordjar::Jar jar;
  bool match = false;    // the password is the account's
  bool taken = false;    // the account was logged in for this login
  bool claimed = false;  // the front end has it now
};

void Login::PasswordProcess() {
  f_.PasswordTyped();
  if (f_.Input().empty()) {
    f_.SendInfo("Login cancelled.\n");
    f_.AccountPrompt();
    return;
  }
  auto attempt = std::make_shared<Attempt>(account_, f_.Input());
  f_.ZeroInput();

  // The account's writer reads the file after every write of the account submitted
  // so far (its first file, a leaving player's last), so that what is read is
  // whole, and the loop goes on with other connections meanwhile.
  std::function<void()> wake =
      f_.Suspend([self = shared_from_this(), attempt] { self->Check(*attempt); });
  SubmitWrite(
      account_,
      [attempt, wake] {
        attempt->Run();
        wake();
      },
      [attempt, wake] {
        attempt->Failed();
        wake();
      });
}

void Login::Check(Attempt& a) {
  recordjar::Jar& jar = a.jar;
  switch (a.status) {
    case ReadStatus::kRead:
      break;
    case ReadStatus::kCannotOpen:
      VCONN(f_.Log(), "Error opening account: {}.vsk", account_);
      Refuse(kIncorrect);
      return;
    case ReadStatus::kCannotClose:
      VCONN(f_.Log(), "Error closing account: {}.vsk", account_);
      Refuse(kIncorrect);
      return;
  }
  if (jar.size() < 2) {
    VCONN(f_.Log(), "Account file corrupted: {}.vsk", account_);
    Refuse("Sorry, there is a problem with your account, please contact the admins.\n");
    return;
  }
  if (!a.match) {
    VCONN(f_.Log(), "Password invalid for: {}.vsk", account_);
    Refuse(kIncorrect);
    return;
  }
  if (!a.taken) {
    VCONN(f_.Log(), "Account already logged in: {}.vsk", account_);
    Refuse(
        "Acount is already logged in. If your connection to the server was unceramoniously "
        "terminated you may need to wait a while for the account to automatically logout.\n");
    return;
  }
  a.claimed = true;
  f_.SetAccount(account_);

  has::AttributePtr player_attr = NewPlayerAttribute(f_.Output(), attr::Account::Unmarshal(jar[0]));
  has::ThingPtr player = AssemblePlayer(std::span(jar).subspan(1));
  player->Add(std::move(player_attr));
  f_.SetPlayer(player);

  f_.SendGood("Welcome back " + has::FindName(player).Name("Someone") + "!");
  VCONN(f_.Log(), "Account login: {}.vsk", account_);
  f_.MenuDisplay();
}

}  // namespace veskar::frontend
