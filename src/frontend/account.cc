#include "frontend/account.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "config/config.h"
#include "frontend/accounts.h"
#include "frontend/player.h"
#include "frontend/player_file.h"
#include "frontend/save_writer.h"
#include "text/text.h"

namespace veskar::frontend {

namespace {

bool OnlyLetters(std::string_view s) {
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return !s.empty();
}

}  // namespace

void NewAccount(FrontEnd& f) { std::make_shared<NewAccountDialogue>(f)->ExplainAccountDisplay(); }

NewAccountDialogue::~NewAccountDialogue() {
  Zero(password_);
  Zero(salt_);
  Zero(stored_);
}

template <class Step>
void NewAccountDialogue::Next(Step process) {
  f_.SetNext([self = shared_from_this(), process] { ((*self).*process)(); });
}

void NewAccountDialogue::Cancel() {
  f_.SendInfo("Account creation cancelled.\n");
  f_.AccountPrompt();
}

void NewAccountDialogue::ExplainAccountDisplay() {
  if (message::Buffer* b = f_.Buf()) {
    b->Send(
        "Your account ID can be anything you can remember: an email address, a book title, a "
        "film title, a quote. You can use upper and lower case characters, numbers and "
        "symbols. The only restriction is it has to be at least ",
        std::to_string(config::Login.AccountLength),
        " characters long.\n\nThis is NOT your character's name it is for your account ID for "
        "logging in only.\n");
  }
  NewAccountDisplay();
}

void NewAccountDialogue::NewAccountDisplay() {
  if (message::Buffer* b = f_.Buf()) {
    b->Send("Enter text to use for your new account ID or just press enter to cancel:");
  }
  Next(&NewAccountDialogue::NewAccountProcess);
}

void NewAccountDialogue::NewAccountProcess() {
  std::string_view in = f_.Input();
  if (in.empty()) return Cancel();
  if (static_cast<int64_t>(in.size()) < config::Login.AccountLength) {
    f_.SendBad("Account ID is too short. Needs to be " +
               std::to_string(config::Login.AccountLength) + " characters or longer.\n");
    return NewAccountDisplay();
  }
  account_ = AccountKey(in);
  NewPasswordDisplay();
}

void NewAccountDialogue::NewPasswordDisplay() {
  f_.PasswordPrompt("Enter a password to use for your account ID or just press enter to cancel:");
  Next(&NewAccountDialogue::NewPasswordProcess);
}

void NewAccountDialogue::NewPasswordProcess() {
  f_.PasswordTyped();
  std::string_view in = f_.Input();
  if (in.empty()) return Cancel();
  if (static_cast<int64_t>(in.size()) < config::Login.PasswordLength) {
    f_.ZeroInput();
    f_.SendBad("Password is too short. Needs to be " +
               std::to_string(config::Login.PasswordLength) + " characters or longer.\n");
    return NewPasswordDisplay();
  }
  int64_t length = config::Login.SaltLength > 0 ? config::Login.SaltLength : 0;
  std::optional<std::string> salt = MakeSalt(static_cast<size_t>(length));
  if (!salt) {
    // Without fresh random bytes there is no salt worth having: give up on this
    // account rather than store a guessable one.
    f_.ZeroInput();
    VCONN(f_.Log(), "Error making salt: the random source failed");
    f_.SendBad("Sorry, an account cannot be created just now, please try again later.\n");
    f_.AccountPrompt();
    return;
  }
  Zero(salt_);
  salt_ = std::move(*salt);
  password_ = PasswordDigest(salt_, in);
  f_.ZeroInput();
  ConfirmPasswordDisplay();
}

void NewAccountDialogue::ConfirmPasswordDisplay() {
  f_.PasswordPrompt("Enter your password again to confirm or just press enter to cancel:");
  Next(&NewAccountDialogue::ConfirmPasswordProcess);
}

void NewAccountDialogue::ConfirmPasswordProcess() {
  f_.PasswordTyped();
  std::string_view in = f_.Input();
  if (in.empty()) return Cancel();
  Digest confirm = PasswordDigest(salt_, in);
  bool same = SameBytes(confirm, password_);
  Zero(confirm);
  if (!same) {
    f_.ZeroInput();
    f_.SendBad("Passwords do not match, please try again.\n");
    return NewPasswordDisplay();
  }
  // The field as the file keeps it; the confirmation's digest stays SHA-512 whatever
  // the setting, since it never leaves memory.
  if (StoredScheme() == PasswordScheme::kSha512) {
    f_.ZeroInput();
    Zero(stored_);
    stored_ = EncodeDigest(password_);
    return NameDisplay();
  }
  // An argon2id hash takes tens of milliseconds by design: a reader makes it while
  // the loop goes on with others, and this dialogue's next lines wait for it.
  struct Job {
    explicit Job(std::string_view typed) : password(typed) {}
    ~Job() {
      Zero(password);
      if (stored) Zero(*stored);
    }
    std::string password;
    std::optional<std::string> stored;
  };
  auto job = std::make_shared<Job>(in);
  f_.ZeroInput();
  std::function<void()> wake =
      f_.Suspend([self = shared_from_this(), job] { self->Hashed(job->stored); });
  SubmitRead(
      account_,
      [job, salt = salt_, wake] {
        job->stored = HashPassword(PasswordScheme::kArgon2id, salt, job->password, StoredCost());
        Zero(job->password);
        wake();
      },
      [job, wake] {
        Zero(job->password);
        wake();
      });
}

void NewAccountDialogue::Hashed(std::optional<std::string>& stored) {
  if (!stored) {
    VCONN(f_.Log(), "Error hashing password: the random source or the hash failed");
    f_.SendBad("Sorry, an account cannot be created just now, please try again later.\n");
    f_.AccountPrompt();
    return;
  }
  Zero(stored_);
  stored_ = std::move(*stored);
  stored.reset();
  NameDisplay();
}

void NewAccountDialogue::NameDisplay() {
  if (message::Buffer* b = f_.Buf()) {
    b->Send("Enter a name for your character or just press enter to cancel:");
  }
  Next(&NewAccountDialogue::NameProcess);
}

void NewAccountDialogue::NameProcess() {
  std::string_view in = f_.Input();
  if (in.empty()) return Cancel();
  if (in.size() <= 2) {
    f_.SendBad("The name '" + std::string(in) + "' is too short.\n");
    return NameDisplay();
  }
  if (!OnlyLetters(in)) {
    f_.SendBad(
        "A character's name must only contain the upper or lower cased letters 'a' through "
        "'z'. Using other letters, such as those with accents, will make it harder for other "
        "players to interact with you if they cannot type your character's name. \n");
    return NameDisplay();
  }
  name_ = in;
  GenderDisplay();
}

void NewAccountDialogue::GenderDisplay() {
  if (message::Buffer* b = f_.Buf()) b->Send("Would you like ", name_, " to be male or female?");
  Next(&NewAccountDialogue::GenderProcess);
}

void NewAccountDialogue::GenderProcess() {
  std::string_view in = f_.Input();
  if (in.empty()) return;  // no cancel here: the question waits, with a fresh prompt
  std::string word = text::ToUpper(in);
  if (word == "M" || word == "MALE") {
    gender_ = "MALE";
  } else if (word == "F" || word == "FEMALE") {
    gender_ = "FEMALE";
  } else {
    f_.SendBad("Please specify male or female.\n");
    return GenderDisplay();
  }
  Write();
}

void NewAccountDialogue::Write() {
  Accounts& accounts = LoggedIn();
  // The name is reserved in the logged-in set first, under its lock, so no other
  // connection can take it; the disk is asked and written after the lock is let go.
  // An account is taken when it is logged in (perhaps without a file: its first save
  // failed), when its file exists, or when the file cannot be looked at.
  if (!accounts.TryAdd(account_)) {
    f_.SendBad("The account ID you used is not available.\n");
    f_.AccountPrompt();
    return;
  }
  struct stat st {};
  bool free = ::stat(PlayerPath(account_, ".vsk").c_str(), &st) != 0 && errno == ENOENT;
  if (!free) {
    accounts.Remove(account_);
    f_.SendBad("The account ID you used is not available.\n");
    f_.AccountPrompt();
    return;
  }
  f_.SetAccount(account_);

  attr::Account data;
  data.account = account_;
  data.password = stored_;
  data.salt = salt_;
  data.created = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  has::AttributePtr player_attr = NewPlayerAttribute(f_.Output(), data);
  VCONN(f_.Log(), "New account created: {}.vsk", account_);

  has::ThingPtr player = NewPlayerThing(name_, gender_, std::move(player_attr));
  f_.SetPlayer(player);
  // The first file is written by the account's writer, before any later save of the
  // account, so this loop does not wait for the disk. The welcome and the menu (and
  // whatever is typed meanwhile) wait for it: nobody is welcomed to an account that
  // a crash could still lose. Until it is written the account stays logged in, even
  // if the connection ends.
  std::shared_ptr<cmd::SaveTicket> ticket =
      SavePlayerLater(has::FindPlayer(player).MarshalAccount(), *player, f_.Ordered(), &f_.Log());
  if (!ticket) {
    Written(false);
    return;
  }
  ticket->Then(
      f_.Suspend([self = shared_from_this(), ticket] { self->Written(*ticket->Outcome()); }));
}

void NewAccountDialogue::Written(bool ok) {
  if (ok) {
    f_.SendGood("\nWelcome " + has::FindName(f_.Player()).Name("Someone") + "!");
    f_.MenuDisplay();
    return;
  }
  // No file, no account: the name is given back and the player starts again, rather
  // than play on an account that exists nowhere but in memory.
  VCONN(f_.Log(), "New account not saved, creation undone: {}.vsk", account_);
  f_.DropPlayer();
  f_.SetAccount("");
  LoggedIn().Remove(account_);
  f_.SendBad(cmd::kSaveFailedText);
  Cancel();
}

}  // namespace veskar::frontend
