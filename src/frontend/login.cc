#include "frontend/login.h"

#include <optional>
#include <span>

#include "frontend/account.h"
#include "frontend/accounts.h"
#include "frontend/crypto.h"
#include "frontend/player.h"
#include "frontend/player_file.h"
#include "frontend/save_writer.h"
#include "frontend/throttle.h"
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

// A login's work off the loop, in two halves.
//
// The check runs on a reader, queued behind no write: it reads the file as it is on
// disk (every version of it is whole) and checks the password. A wrong password is
// answered from that alone, so nobody makes anything wait on an account whose
// password they do not know.
//
// The take runs on the account's writer, after every write of the account submitted
// before it: it reads the file again and, when its password is still the one
// checked, takes the account. So a player leaving at the same moment either has
// logged out, and its last file is what was read, or is still logged in and the
// login is refused: no login takes an account with a file older than its last save.
struct Login::Attempt {
  Attempt(std::string k, std::string_view typed) : key(std::move(k)), password(typed) {}
  // Logs the account out again when it was taken for a connection that has gone.
  ~Attempt() {
    if (taken && !claimed) LoggedIn().Remove(key);
    Zero(password);
    Zero(typed);
    if (rehashed) Zero(*rehashed);
  }
  // Reads the file into jar; whether it has the account and player records.
  bool Read() {
    jar.clear();
    status = ReadPlayerFile(key, &jar);
    if (status != ReadStatus::kRead || jar.size() < 2) return false;
    const std::string* salt_field = FindField(jar[0], "SALT");
    const std::string* hash_field = FindField(jar[0], "PASSWORD");
    salt = salt_field ? recordjar::decode::Bytes(*salt_field) : std::string();
    stored = hash_field ? recordjar::decode::String(*hash_field) : std::string();
    return true;
  }
  // The reader's half: the password checked against the file on disk (of either
  // kind; an argon2id check takes tens of milliseconds, off the loop) and, when it
  // is stored otherwise than the settings ask, hashed anew. Wipes the password and
  // keeps the field it matched, for the take.
  void Check() {
    if (Read()) {
      PasswordCheck check = CheckPassword(salt, stored, password, StoredScheme(), StoredCost());
      match = check.match;
      if (match) typed = stored;
      if (check.rehash) rehashed = HashPassword(StoredScheme(), salt, password, StoredCost());
    }
    Zero(password);
  }
  // Whether the check found a wrong account ID or password (not a damaged file).
  bool Wrong() const {
    return status == ReadStatus::kCannotOpen ||
           (status == ReadStatus::kRead && jar.size() >= 2 && !match);
  }
  // The writer's half: the file read again after the account's writes, the same
  // password still its own (the same salt and field the password matched), and the
  // account taken.
  void Take() {
    const std::string checked_salt = salt;
    match = Read() && salt == checked_salt && SameBytes(typed, stored);
    if (match) taken = LoggedIn().TryAdd(key);
  }

  // A job that failed: as if the file could not be opened, the account not kept.
  void Failed() {
    Zero(password);
    if (taken) LoggedIn().Remove(key);
    taken = match = false;
    status = ReadStatus::kCannotOpen;
    jar.clear();
  }

  const std::string key;
  std::string password;
  std::string typed;                    // the Password field the password matched
  std::optional<std::string> rehashed;  // the field as the settings would store it
  std::string salt, stored;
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
  // An account or address over its failure limit waits for every answer; a try
  // while an earlier answer is still held is refused without a look at the password.
  const Throttle::Decision throttle = LoginThrottle().Before(account_, f_.PeerHost());
  if (throttle.log) {
    VCONN(f_.Log(), "Login throttled: {}.vsk from {}", account_, text::Quote(f_.PeerHost()));
  }
  if (throttle.delay.count() > 0) f_.HoldOutput(throttle.delay);
  if (!throttle.check) {
    f_.ZeroInput();
    Refuse(kIncorrect);
    return;
  }
  auto attempt = std::make_shared<Attempt>(account_, f_.Input());
  f_.ZeroInput();
  // The loop goes on with other connections while a reader checks the password;
  // lines this connection types meanwhile wait for the outcome.
  std::function<void()> wake =
      f_.Suspend([self = shared_from_this(), attempt] { self->Checked(attempt); });
  SubmitRead(
      account_,
      [attempt, wake] {
        attempt->Check();
        wake();
      },
      [attempt, wake] {
        attempt->Failed();
        wake();
      });
}

bool Login::Refused(Attempt& a) {
  switch (a.status) {
    case ReadStatus::kRead:
      break;
    case ReadStatus::kCannotOpen:
      if (LoggedIn().Contains(account_)) {
        // No file yet, but the name is taken: an account whose first file is still
        // being written.
        RefuseLoggedIn();
        return true;
      }
      VCONN(f_.Log(), "Error opening account: {}.vsk", account_);
      Refuse(kIncorrect);
      return true;
    case ReadStatus::kCannotClose:
      VCONN(f_.Log(), "Error closing account: {}.vsk", account_);
      Refuse(kIncorrect);
      return true;
  }
  if (a.jar.size() < 2) {
    VCONN(f_.Log(), "Account file corrupted: {}.vsk", account_);
    Refuse("Sorry, there is a problem with your account, please contact the admins.\n");
    return true;
  }
  if (!a.match) {
    VCONN(f_.Log(), "Password invalid for: {}.vsk", account_);
    Refuse(kIncorrect);
    return true;
  }
  return false;
}

void Login::RefuseLoggedIn() {
  VCONN(f_.Log(), "Account already logged in: {}.vsk", account_);
  Refuse(
      "Acount is already logged in. If your connection to the server was unceramoniously "
      "terminated you may need to wait a while for the account to automatically logout.\n");
}

void Login::Checked(const std::shared_ptr<Attempt>& attempt) {
  if (Refused(*attempt)) {
    if (attempt->Wrong()) LoginThrottle().Failed(account_, f_.PeerHost());
    return;
  }
  LoginThrottle().Succeeded(account_);
  // The password is right: only now does the login queue behind the account's
  // writes (its first file, a leaving player's last), to read what they leave.
  std::function<void()> wake =
      f_.Suspend([self = shared_from_this(), attempt] { self->Taken(*attempt); });
  SubmitWrite(
      account_,
      [attempt, wake] {
        attempt->Take();
        wake();
      },
      [attempt, wake] {
        attempt->Failed();
        wake();
      });
}

void Login::Taken(Attempt& a) {
  if (Refused(a)) return;
  if (!a.taken) {
    RefuseLoggedIn();
    return;
  }
  a.claimed = true;
  f_.SetAccount(account_);

  recordjar::Jar& jar = a.jar;
  if (a.rehashed) {
    for (auto& [name, value] : jar[0]) {
      if (text::ToUpper(name) == "PASSWORD") {
        Zero(value);
        value = *a.rehashed;
      }
    }
  }
  has::AttributePtr player_attr = NewPlayerAttribute(f_.Output(), attr::Account::Unmarshal(jar[0]));
  has::ThingPtr player = AssemblePlayer(std::span(jar).subspan(1));
  player->Add(std::move(player_attr));
  f_.SetPlayer(player);

  f_.SendGood("Welcome back " + has::FindName(player).Name("Someone") + "!");
  VCONN(f_.Log(), "Account login: {}.vsk", account_);
  if (a.rehashed) {
    // Written by the account's writer like any save, before any later one.
    VCONN(f_.Log(), "Password hash upgraded: {}.vsk", account_);
    SavePlayerLater(has::FindPlayer(player).MarshalAccount(), *player, f_.Ordered(), &f_.Log());
  }
  f_.MenuDisplay();
}

}  // namespace veskar::frontend
