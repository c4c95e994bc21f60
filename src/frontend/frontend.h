// The front end of one connection: a small state machine of prompt and reply steps
// that owns everything a player sees before and between games (the greeting, the
// account prompt, the password check, the main menu, account creation) and hands the
// player over to the game.
//
// Each step is a display action, which sends a prompt and makes the matching process
// action the next step, and a process action, which reads the input line. The
// replies of one step are collected in the front end's message buffer and delivered
// at the end of Parse, followed by the magenta prompt.
//
// FrontEnd implements comms::FrontEnd, the interface through which a connection hands
// over its lines: comms sits below this package and knows only that interface, and
// the server installs New as the listener's factory.
//
// Ownership: the connection owns its front end; the front end owns its message
// buffer and, while a player is logged in, the player thing, which it frees when it
// closes.
//
// A step that needs the disk (a login reads the player file, account creation
// writes the first one) never waits for it on the loop: it hands the work to the
// account's writer and suspends the front end (Suspend). Lines typed meanwhile are
// kept, in order, and handled once the writer's result is back on the loop.
//
// Thread safety: used only on the connection's reader task (its loop), so it has no
// lock; only the waker that Suspend returns may be called from any thread. It takes
// the lock of the logged-in accounts (see accounts.h) for logins, account creation
// and closing.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comms/front_end.h"
#include "frontend/ordered_output.h"
#include "has/thing.h"
#include "has/writer.h"
#include "log/log.h"
#include "message/buffer.h"

namespace veskar::frontend {

// The account prompt and the menu, as sent.
inline constexpr std::string_view kAccountPrompt =
    "Enter your account ID or just press enter to create a new account, enter QUIT to leave "
    "the server:";
inline constexpr std::string_view kMenu =
    "\n  Main Menu\n  ---------\n\n  1. Enter game\n  0. Quit\n\nSelect an option:";
// Ends every delivery of the front end: a magenta ">".
inline constexpr std::string_view kPrompt = "\x1b[35m>";

// Runs a function later on the thread of the connection's loop; callable from any
// thread.
using Post = std::function<void(std::function<void()>)>;

// Post onto the calling thread's loop (the next loop off the loops).
Post PostToThisLoop();

class FrontEnd final : public comms::FrontEnd {
 public:
  // How many lines typed while the front end is suspended are kept; the next ones
  // are refused with a message.
  static constexpr size_t kMaxHeldLines = 64;

  // Takes a buffer from the pool with leading-newline suppression on; the first step
  // is the greeting. Nothing is sent yet. post runs the rest of a suspended step on
  // the connection's loop.
  FrontEnd(log::Conn log, std::shared_ptr<has::Writer> output, Post post = PostToThisLoop());
  // Closes the front end if the connection has not.
  ~FrontEnd() override;

  // Runs the current step on line (white space around it removed), then delivers the
  // step's replies. While the front end is suspended the line is kept for later
  // instead (and the caller's copy wiped). Returns false once the front end has
  // closed.
  bool Parse(std::string& line) override;
  // Makes a playing player quit, drops pending output, logs the account out (once
  // its player file is written) and frees the player. Only the first call acts.
  void Close() override;
  // Calls done once the output held behind a SAVE reply has gone to the connection.
  void WhenQuiet(std::function<void()> done) override;
  // Keeps the peer's host (the address without its port) for login throttling.
  void SetPeer(std::string_view address) override;
  // Keeps the connection's resumer, through which a suspended step goes on.
  void SetResumer(Resumer run) override { resumer_ = std::move(run); }

  // The target of message delivery: appends the prompt and writes the whole to the
  // output in one write. Returns what the output accepted; 0 once closed.
  size_t Write(std::string_view data);

  // --- for the steps of this package ---

  // The current input line without surrounding white space; valid during Parse only.
  std::string_view Input() const noexcept { return input_; }
  // Overwrites the whole input line (as the connection handed it over) with zeros.
  void ZeroInput();
  // The step that handles the next input line.
  void SetNext(std::function<void()> step) { next_ = std::move(step); }
  // The message buffer, or null while the player is in the game or once closed.
  message::Buffer* Buf() noexcept { return buf_.get(); }
  // Gives the buffer back to the pool (game entry); the game uses the command buffers.
  void ReleaseBuffer();
  // Takes a fresh buffer with leading-newline suppression on (back from the game).
  void AttachBuffer();

  // One message in red, yellow or green: the colour, the text, then the reset.
  void SendBad(std::string_view text);
  void SendInfo(std::string_view text);
  void SendGood(std::string_view text);
  // Sends the account prompt and makes a new login step wait for the answer.
  void AccountPrompt();
  // Sends a password prompt as one message. With Login.HidePassword, telnet's IAC
  // WILL ECHO goes just before its text: the client stops echoing what is typed.
  void PasswordPrompt(std::string_view text);
  // Starts the reply to a password line. With Login.HidePassword it is IAC WONT ECHO
  // (the client echoes again) and a line end, since the client echoed none.
  void PasswordTyped();
  // Sends the main menu and makes the menu handle the next line.
  void MenuDisplay();

  // Suspends the front end: later lines are kept until the returned waker is
  // called (once, from any thread). The waker posts to the loop, which then runs
  // resume as a step (its replies delivered as a line's are) and handles the kept
  // lines in order, until one suspends the front end again. A front end that has
  // closed or been destroyed by then ignores the waker.
  std::function<void()> Suspend(std::function<void()> resume);
  // Whether a step waits for a waker.
  bool Suspended() const noexcept { return suspended_; }
  // Holds everything sent from now on (the current step's replies included) for
  // delay, without waiting: a timer lets it go.
  void HoldOutput(std::chrono::nanoseconds delay);
  // The peer's host, or empty when not told.
  const std::string& PeerHost() const noexcept { return peer_host_; }
  const log::Conn& Log() const noexcept { return log_; }
  // The connection's output (the player's writer); empty once closed.
  const std::weak_ptr<has::Writer>& Output() const noexcept { return output_; }
  // The player, once logged in or created.
  const has::ThingPtr& Player() const noexcept { return player_; }
  void SetPlayer(has::ThingPtr player);
  // Frees the player and forgets it (an account whose creation was undone).
  void DropPlayer();
  // The logged-in account key; empty before.
  const std::string& Account() const noexcept { return account_; }
  void SetAccount(std::string key) { account_ = std::move(key); }
  bool Closed() const noexcept { return closed_; }
  // Where the output goes first: a player file write it expects keeps closing
  // waiting, and the account logged in, until the write has ended.
  OrderedOutput& Ordered() noexcept { return *ordered_; }

 private:
  // The first step: the greeting, then the account prompt.
  void GreetingDisplay();
  // The menu's process action.
  void MenuProcess();
  // Runs the current step on line, then delivers its replies.
  void Step(std::string& line);
  // Runs resume and the kept lines, when serial is the suspension under way: the
  // waker's work on the loop.
  void Resume(uint64_t serial, const std::function<void()>& resume);

  log::Conn log_;
  // Everything goes out through ordered_, which holds the connection weakly: the
  // connection owns this front end and outlives it, so a strong reference would
  // only make a cycle. output_ is ordered_ as the player's writer.
  std::shared_ptr<OrderedOutput> ordered_;
  std::weak_ptr<has::Writer> output_;  // empty once closed
  message::BufferPtr buf_;             // null while playing and once closed
  std::string* line_ = nullptr;        // the caller's line during Parse
  std::string_view input_;             // line_ trimmed, during Parse
  std::function<void()> next_;         // null once closed
  has::ThingPtr player_;
  std::string account_;
  std::string peer_host_;
  bool closed_ = false;
  const Post post_;
  // Without a connection (tests) the step goes on directly.
  Resumer resumer_ = [](const std::function<bool()>& work) { work(); };
  bool suspended_ = false;
  uint64_t suspension_ = 0;             // the latest suspension's serial number
  std::deque<std::string> held_lines_;  // typed while suspended, wiped when done
  bool told_held_full_ = false;         // the refusal of lines beyond the limit was sent
  // Wakers hold it weakly: once the front end is gone, theirs are ignored.
  std::shared_ptr<FrontEnd*> self_ = std::make_shared<FrontEnd*>(this);
};

// Makes the front end of a new connection; the factory the server installs with
// comms::SetFrontEndFactory.
std::unique_ptr<comms::FrontEnd> New(log::Conn log, std::shared_ptr<has::Writer> output);

}  // namespace veskar::frontend
