// State: the working record of one command, and the pipeline every command passes
// through: the line is split into words, the command runs in locked runs (the
// inventories it needs are locked in ascending lock ID, the actor's location is
// checked, message buffers are allocated and the handler runs), a handler that needs
// another inventory asks for it and the run starts again with the larger set, and when
// a run completes the messages are delivered while the locks are still held. Each run
// starts afresh: what a run that asked for more locks wrote (to any buffer, the
// channel's included) is dropped, so a player hears only the run that completes.
//
// Thread safety: a State belongs to the task that runs its command (a connection's
// reader or an event) and is never shared. The world it reaches is guarded by the
// inventory locks (BRL) it takes: a handler may read and change only what lies in
// the inventories the current run holds (see CanLock), and the actor.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "attr/lock_set.h"
#include "has/thing.h"
#include "message/msg.h"

namespace veskar::cmd {

class State {
 public:
  // A command of actor for the typed line input, already split into words. scripting
  // is set when the program issues the line (then $ words are accepted). Made by Parse
  // and Script.
  State(has::ThingPtr actor, std::string_view input, bool scripting);
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Gives the channel's buffer back to the pool.
  ~State();

  // Runs the command to its end: locked runs until one completes, then delivery.
  // Every lock is released on every way out, an exception from a handler included.
  void Run();

  // --- What a handler reads. ---

  // Who runs the command: a player, a mobile, an item or a location.
  const has::ThingPtr& Actor() const noexcept { return actor_; }
  // The inventory that holds the actor (from its Locate), or null when the actor is
  // nowhere (only a location runs a command from nowhere).
  has::Inventory* Where() const noexcept { return where_; }
  // Moves the command to the inventory i, which the current run holds: Where becomes i
  // and Msg().Observer() the observers' buffer of i. For a handler that has just moved
  // its actor (a move through an exit), so that what follows runs at the new place.
  void SetWhere(has::Inventory* i);
  // The other party of the action (the thing examined, the player told), or null;
  // null again at the start of every run.
  const has::ThingPtr& Participant() const noexcept { return participant_; }
  void SetParticipant(has::ThingPtr t) noexcept { participant_ = std::move(t); }
  // The typed words after the first one, in the case typed, stop words kept.
  const std::vector<std::string>& Input() const noexcept { return input_; }
  // The command word, upper-cased; empty for an empty line.
  const std::string& Cmd() const noexcept { return cmd_; }
  // The words after the command word, upper-cased, stop words removed.
  const std::vector<std::string>& Words() const noexcept { return words_; }
  // Whether the command did what was asked (a caller of a nested command reads it);
  // false again at the start of every run.
  bool Ok() const noexcept { return ok_; }
  void SetOk(bool ok = true) noexcept { ok_ = ok; }
  // Whether the program issued the command (an event or a nested command).
  bool Scripting() const noexcept { return scripting_; }
  // The outermost inventories the command asks for, in ascending lock ID.
  const std::vector<has::Inventory*>& Locks() const noexcept { return locks_.Members(); }
  // The command's message buffers.
  message::Msg& Msg() noexcept { return msg_; }

  // --- A channel: one message for chosen players wherever they are. ---

  // The channel's buffer (taken from the pool on first use, emptied at the start of
  // every run), delivered with the others to every hearer of the run that completes,
  // the actor excepted.
  message::Buffer& Channel();
  // Adds player t to the hearers of Channel. The handler holds the lock of the
  // inventory t is in (a player's output carries its prompt, which reads its health).
  // Hearers are forgotten at the start of every run; one added twice hears once.
  void AddHearer(has::ThingPtr t);

  // --- Locks. ---

  // Asks for i (its outermost inventory) to be locked. Takes effect in the next run:
  // a handler that asked returns at once, and the command runs again. Null and absent
  // inventories are ignored; an inventory already asked for is not added twice.
  void AddLock(has::Inventory* i);
  // True when i is null or absent, or when its outermost inventory is locked in the
  // current run. (An inventory asked for in this run is not locked until the next.)
  bool CanLock(has::Inventory* i) const;

  // --- After the locks. ---

  // Runs f on the command's own task once the run that completes has delivered its
  // messages and released every lock, in the order given. What a run that asked for
  // more locks gave here is dropped with it. For handing work that must not run under
  // the locks (a file to write) to another thread; f itself must not wait either.
  void AfterUnlock(std::function<void()> f) { after_.push_back(std::move(f)); }

  // --- Nested commands. ---

  // Runs the words of inputs, joined by single spaces, as a command of the same actor
  // inside this one: the same location, locks and buffers, with $ words accepted. The
  // actor's, participant's and observers' buffers hear it only when the matching flag
  // is set. Input, Cmd, Words and Scripting are restored afterwards; Ok is left as the
  // nested command set it. The nested handler may call AddLock, which makes the
  // enclosing command run again.
  template <class... T>
  void Script(bool actor, bool participant, bool observers, const T&... inputs) {
    ScriptLine(actor, participant, observers, JoinWords({std::string_view(inputs)...}));
  }
  // Everybody hears the nested command.
  template <class... T>
  void ScriptAll(const T&... inputs) {
    Script(true, true, true, inputs...);
  }
  // Nobody hears it.
  template <class... T>
  void ScriptNone(const T&... inputs) {
    Script(false, false, false, inputs...);
  }
  // Only the actor hears it.
  template <class... T>
  void ScriptActor(const T&... inputs) {
    Script(true, false, false, inputs...);
  }
  // Runs the words as a command of the participant, everybody hearing: its actor's
  // messages reach the participant and its participant's messages reach this
  // command's actor. Nothing when there is no participant.
  template <class... T>
  void AsParticipant(const T&... inputs) {
    AsParticipantLine(JoinWords({std::string_view(inputs)...}));
  }
  // Script with the line already joined.
  void ScriptLine(bool actor, bool participant, bool observers, std::string_view line);
  // AsParticipant with the line already joined.
  void AsParticipantLine(std::string_view line);

  // The words joined by single spaces.
  static std::string JoinWords(std::initializer_list<std::string_view> words);
  static std::string JoinWords(std::span<const std::string> words);

 private:
  // Splits line into input_, cmd_ and words_.
  void Tokenize(std::string_view line);
  // One locked run; true when the command is finished.
  bool Sync();
  // Forgets what the previous run did: its buffers (back to the pool), the channel's
  // text, the hearers, the participant, Ok and what it left for after the locks.
  void Restart();
  // Runs the handler of cmd_ ("Ehh?" for a $ word typed by a player, "Eh?" for an
  // unknown word).
  void Dispatch();
  // Delivers the buffers to the actor, the participant and the observers, then
  // releases them. Runs with the locks held.
  void Messenger();

  has::ThingPtr actor_;
  has::Inventory* where_ = nullptr;
  has::ThingPtr participant_;
  std::vector<std::string> input_;
  std::string cmd_;
  std::vector<std::string> words_;
  bool ok_ = false;
  bool scripting_;
  attr::LockSet locks_;                       // asked for; never locked itself
  attr::LockSet held_;                        // what the current run has locked
  message::BufferPtr channel_;                // the channel's message, or null
  std::vector<has::ThingPtr> hearers_;        // who hears the channel in this run
  std::vector<std::function<void()>> after_;  // AfterUnlock's, of this run
  message::Msg msg_;
};

}  // namespace veskar::cmd
