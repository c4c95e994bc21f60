#include "frontend/frontend.h"

#include <boost/asio/post.hpp>

#include "config/config.h"
#include "frontend/account.h"
#include "frontend/accounts.h"
#include "frontend/crypto.h"
#include "frontend/game.h"
#include "frontend/login.h"
#include "frontend/save_writer.h"
#include "frontend/throttle.h"
#include "runtime/runtime.h"
#include "text/text.h"

namespace veskar::frontend {

namespace {

constexpr std::string_view kHeldFull = "Too much input while waiting: further lines are dropped.\n";

}  // namespace

Post PostToThisLoop() {
  return [ex = runtime::HereOrNext().Executor()](std::function<void()> f) {
    asio::post(ex, std::move(f));
  };
}

FrontEnd::FrontEnd(log::Conn log, std::shared_ptr<has::Writer> output, Post post)
    : log_(log),
      ordered_(std::make_shared<OrderedOutput>(output, log)),
      output_(ordered_),
      post_(std::move(post)) {
  AttachBuffer();
  next_ = [this] { GreetingDisplay(); };
}

FrontEnd::~FrontEnd() { Close(); }

bool FrontEnd::Parse(std::string& line) {
  if (closed_) return false;
  if (!suspended_) {
    Step(line);
    return !closed_;
  }
  if (held_lines_.size() < kMaxHeldLines) {
    held_lines_.push_back(line);
  } else if (!told_held_full_) {
    told_held_full_ = true;
    VCONN(log_, "Input dropped while waiting: more than {} lines", kMaxHeldLines);
    SendBad(kHeldFull);
    if (buf_) buf_->Deliver(*this);
  }
  Zero(line);  // it may be a password
  return true;
}

void FrontEnd::Step(std::string& line) {
  line_ = &line;
  input_ = text::TrimSpace(line);
  // A step may replace itself (or close the front end) while it runs: the copy keeps
  // it alive until it returns.
  std::function<void()> step = next_;
  if (step) step();
  // A step that suspended the front end has its replies delivered with the rest of
  // its work, as one block.
  if (buf_ && !suspended_) buf_->Deliver(*this);
  line_ = nullptr;
  input_ = {};
}

std::function<void()> FrontEnd::Suspend(std::function<void()> resume) {
  suspended_ = true;
  const uint64_t serial = ++suspension_;
  return
      [post = post_, self = std::weak_ptr<FrontEnd*>(self_), serial, resume = std::move(resume)] {
        post([self, serial, resume] {
          std::shared_ptr<FrontEnd*> f = self.lock();
          if (f == nullptr) return;
          FrontEnd& front = **f;
          // The connection runs it as a line, so that a fault or a close in it (a held
          // QUIT, say) ends the connection as it would in Parse.
          front.resumer_([&front, serial, &resume] {
            front.Resume(serial, resume);
            return !front.closed_;
          });
        });
      };
}

void FrontEnd::Resume(uint64_t serial, const std::function<void()>& resume) {
  // A waker called twice, or one of an earlier suspension, finds nothing to do.
  if (closed_ || !suspended_ || serial != suspension_) return;
  suspended_ = false;
  told_held_full_ = false;
  std::string none;
  line_ = &none;
  input_ = {};
  resume();
  if (buf_ && !suspended_) buf_->Deliver(*this);
  line_ = nullptr;
  while (!closed_ && !suspended_ && !held_lines_.empty()) {
    std::string line = held_lines_.front();
    Zero(held_lines_.front());
    held_lines_.pop_front();
    Step(line);
    Zero(line);
  }
}

void FrontEnd::Close() {
  if (closed_) return;
  closed_ = true;
  for (std::string& line : held_lines_) Zero(line);
  held_lines_.clear();
  self_.reset();  // a waker still under way finds nothing to resume
  QuitIfPlaying(*this);
  if (buf_) buf_->Deliver(*this);  // dropped: the front end is closed
  if (!account_.empty()) {
    // A save still being written keeps the account logged in, so that no new login
    // reads the file before it is complete.
    if (ordered_->Pending()) {
      auto logout = [key = account_] { LoggedIn().Remove(key); };
      SubmitWrite(account_, logout, logout);
    } else {
      LoggedIn().Remove(account_);
    }
  }
  message::ReleaseBuffer(std::move(buf_));
  output_.reset();
  next_ = nullptr;
  DropPlayer();
}

void FrontEnd::WhenQuiet(std::function<void()> done) { ordered_->WhenQuiet(std::move(done)); }

void FrontEnd::DropPlayer() {
  if (!player_) return;
  SetOutputOf(player_.get(), nullptr);
  player_->Free();
  player_.reset();
}

void FrontEnd::SetPeer(std::string_view address) { peer_host_ = HostOf(address); }

void FrontEnd::HoldOutput(std::chrono::nanoseconds delay) {
  auto gate = std::make_shared<cmd::SaveTicket>();
  ordered_->HoldUntil(gate);
  After(delay, [gate] { gate->Finish(true); });
}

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
