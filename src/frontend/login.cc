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

void Login::PasswordProcess() {
  f_.PasswordTyped();
  if (f_.Input().empty()) {
    f_.SendInfo("Login cancelled.\n");
    f_.AccountPrompt();
    return;
  }

  // A file of this account still being written (its first, or a leaving player's
  // last) is waited for, so that what is read is whole and the account's logging
  // out has happened. Only then; normally nothing is under way and nothing waits.
  WaitWrites(account_);
  recordjar::Jar jar;
  switch (ReadPlayerFile(account_, &jar)) {
    case ReadStatus::kRead:
      break;
    case ReadStatus::kCannotOpen:
      f_.ZeroInput();
      VCONN(f_.Log(), "Error opening account: {}.vsk", account_);
      Refuse(kIncorrect);
      return;
    case ReadStatus::kCannotClose:
      f_.ZeroInput();
      VCONN(f_.Log(), "Error closing account: {}.vsk", account_);
      Refuse(kIncorrect);
      return;
  }
  if (jar.size() < 2) {
    f_.ZeroInput();
    VCONN(f_.Log(), "Account file corrupted: {}.vsk", account_);
    Refuse("Sorry, there is a problem with your account, please contact the admins.\n");
    return;
  }

  const std::string* salt_field = FindField(jar[0], "SALT");
  const std::string* hash_field = FindField(jar[0], "PASSWORD");
  std::string salt = salt_field ? recordjar::decode::Bytes(*salt_field) : std::string();
  std::string stored = hash_field ? recordjar::decode::String(*hash_field) : std::string();
  Digest digest = PasswordDigest(salt, f_.Input());
  f_.ZeroInput();
  std::string typed = EncodeDigest(digest);
  Zero(digest);
  bool match = SameBytes(typed, stored);
  Zero(typed);
  if (!match) {
    VCONN(f_.Log(), "Password invalid for: {}.vsk", account_);
    Refuse(kIncorrect);
    return;
  }

  if (!LoggedIn().TryAdd(account_)) {
    VCONN(f_.Log(), "Account already logged in: {}.vsk", account_);
    Refuse(
        "Acount is already logged in. If your connection to the server was unceramoniously "
        "terminated you may need to wait a while for the account to automatically logout.\n");
    return;
  }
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
