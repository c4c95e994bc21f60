#include "frontend/frontend.h"

#include "config/config.h"
#include "frontend/account.h"
#include "frontend/accounts.h"
#include "frontend/crypto.h"
#include "frontend/game.h"
#include "frontend/login.h"
#include "frontend/save_writer.h"
#include "text/text.h"

namespace veskar::frontend {

FrontEnd::FrontEnd(log::Conn log, std::shared_ptr<has::Writer> output)
    : log_(log), ordered_(std::make_shared<OrderedOutput>(output)), output_(ordered_) {
  AttachBuffer();
  next_ = [this] { GreetingDisplay(); };
}

FrontEnd::~FrontEnd() { Close(); }

bool FrontEnd::Parse(std::string& line) {
  if (closed_) return false;
  line_ = &line;
  input_ = text::TrimSpace(line);
  // A step may replace itself (or close the front end) while it runs: the copy keeps
  // it alive until it returns.
  std::function<void()> step = next_;
  if (step) step();
  if (buf_) buf_->Deliver(*this);
  line_ = nullptr;
  input_ = {};
  return !closed_;
}

void FrontEnd::Close() {
  if (closed_) return;
  closed_ = true;
  QuitIfPlaying(*this);
  if (buf_) buf_->Deliver(*this);  // dropped: the front end is closed
  if (!account_.empty()) {
    // A save still being written keeps the account logged in, so that no new login
    // reads the file before it is complete.
    if (ordered_->Pending()) {
      SubmitWrite(account_, [key = account_] { LoggedIn().Remove(key); });
    } else {
      LoggedIn().Remove(account_);
    }
  }
  message::ReleaseBuffer(std::move(buf_));
  output_.reset();
  next_ = nullptr;
  if (player_) {
    SetOutputOf(player_.get(), nullptr);
    player_->Free();
    player_.reset();
  }
}

void FrontEnd::WhenQuiet(std::function<void()> done) { ordered_->WhenQuiet(std::move(done)); }

void FrontEnd::SetPlayer(has::ThingPtr player) {
  if (player_) SetOutputOf(player_.get(), nullptr);
  player_ = std::move(player);
  if (player_) SetOutputOf(player_.get(), ordered_);
}

size_t FrontEnd::Write(std::string_view data) {
  if (closed_) return 0;
  std::shared_ptr<has::Writer> output = output_.lock();
  if (!output) return 0;
  std::string out;
  out.reserve(data.size() + kPrompt.size());
  out.append(data).append(kPrompt);
  return output->Write(out);
}

void FrontEnd::ZeroInput() {
  if (line_ != nullptr) Zero(*line_);
}

void FrontEnd::ReleaseBuffer() { message::ReleaseBuffer(std::move(buf_)); }

void FrontEnd::AttachBuffer() {
  buf_ = message::AcquireBuffer();
  buf_->OmitLF(true);
}

void FrontEnd::SendBad(std::string_view text) {
  if (buf_) buf_->SendBad(text, message::kReset);
}

void FrontEnd::SendInfo(std::string_view text) {
  if (buf_) buf_->SendInfo(text, message::kReset);
}

void FrontEnd::SendGood(std::string_view text) {
  if (buf_) buf_->SendGood(text, message::kReset);
}

void FrontEnd::AccountPrompt() { NewLogin(*this); }

namespace {

// Telnet: IAC WILL ECHO and IAC WONT ECHO.
constexpr std::string_view kWillEcho = "\xff\xfb\x01";
constexpr std::string_view kWontEcho = "\xff\xfc\x01";

}  // namespace

void FrontEnd::PasswordPrompt(std::string_view text) {
  if (buf_) buf_->Send(config::Login.HidePassword ? kWillEcho : "", text);
}

void FrontEnd::PasswordTyped() {
  // The next message's leading line feed ends the line the client did not echo.
  if (buf_ && config::Login.HidePassword) buf_->Send(kWontEcho);
}

void FrontEnd::MenuDisplay() {
  if (buf_) buf_->Send(kMenu);
  next_ = [this] { MenuProcess(); };
}

void FrontEnd::GreetingDisplay() {
  if (buf_) buf_->Send(config::Server.Greeting);
  AccountPrompt();
}

void FrontEnd::MenuProcess() {
  std::string_view in = Input();
  if (in.empty()) return;  // the delivery still sends a fresh prompt
  if (in == "0") {
    Close();
  } else if (in == "1") {
    NewGame(*this);
  } else {
    SendBad("Invalid option selected.");
  }
}

std::unique_ptr<comms::FrontEnd> New(log::Conn log, std::shared_ptr<has::Writer> output) {
  return std::make_unique<FrontEnd>(log, std::move(output));
}

}  // namespace veskar::frontend
