// Timed: the timer state that Action, Cleanup and Reset share (the base delay, the
// jitter, the pending event and the time still to run), with the record codec of
// their fields and the due line of their dumps; and TimedAttr, the base of their
// classes. The events are the event package's (event::Queue), which sits below this
// package and sees things only through has.
//
// Times left are kept in whole seconds, rounded to the nearest, because events wait
// whole seconds: a suspended or copied timer resumes with the seconds it had left
// instead of losing the fraction of one each time. A pending event always keeps at
// least one second, so suspending one just before it fires never loses it.
//
// Thread safety: none of its own. Like every attribute setting the state is guarded
// by the lock of the outermost inventory of the thing, which the caller holds; the
// event itself only reads its handle's atomic state.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "event/event.h"
#include "has/thing.h"
#include "recordjar/encode/encode.h"

namespace veskar::text::tree {
class Node;
}  // namespace veskar::text::tree

namespace veskar::attr {

class Timed {
 public:
  using Duration = std::chrono::nanoseconds;

  Timed(Duration after, Duration jitter, Duration due_in)
      : after_(after), jitter_(jitter), due_in_(due_in) {}

  // The base delay and the random extra of a start.
  Duration After() const { return after_; }
  Duration Jitter() const { return jitter_; }
  // The time still to run while nothing is pending (0 for none).
  Duration DueIn() const { return due_in_; }
  void SetDueIn(Duration d) { due_in_ = d; }

  // Whether an event is waiting: queued, not yet fired and not cancelled.
  bool Pending() const { return cancel_.Pending(); }

  // The time a copy or a saved record keeps: what is left of the pending event (at
  // least one second), else DueIn().
  Duration Keep() const;

  // Cancels the pending event, if any, and queues input on behalf of thing after
  // delay plus up to jitter − 1 seconds; DueIn becomes 0. A null thing queues
  // nothing (the pending event is still cancelled and DueIn still cleared).
  void Queue(has::ThingPtr thing, std::string_view input, Duration delay, Duration jitter);

  // Cancels the pending event, if any, and forgets it. DueIn is unchanged.
  void Abort();

  // Cancels the pending event, if any, keeping what was left of it in DueIn. An
  // event that has already fired leaves DueIn 0.
  void Suspend();

  // Appends "0x... event.Cancel - due: <time>, source: at|in" to node: the time left
  // ("at") while an event is pending, else DueIn ("in").
  void DumpDue(text::tree::Node* node) const;

  // The pairs every timed field writes: "after", "jitter" and, when there is time to
  // keep, "due_in".
  std::map<std::string, std::string> MarshalPairs() const;

 private:
  Duration after_;
  Duration jitter_;
  Duration due_in_;
  event::Time due_at_{};  // when the pending event fires; zero when none was queued
  event::Cancel cancel_;  // the pending event; empty when none
};

// The keys of a timed attribute's record field.
struct TimedFields {
  Timed::Duration after{0};
  Timed::Duration jitter{0};
  Timed::Duration due_in{0};
  bool spawn = false;
  bool wait = false;
};

// Decodes the pair list of an ACTION, CLEANUP or RESET field. AFTER, JITTER and
// DUE-IN or DUE_IN are read for every kind; SPAWN and WAIT only when reset is true.
// Any other key logs "<kind>.unmarshal unknown attribute: %q: %q" and is ignored.
TimedFields DecodeTimed(std::string_view kind, std::string_view data, bool reset);

// The thing that carries attribute parent as a shared handle, or null.
has::ThingPtr Shared(has::Thing* parent);

// The base of the timed kinds Self offering Primary (Action, Cleanup, Reset): the
// timer and the operations that only use it. Self schedules its own event.
template <class Self, class Primary>
class TimedAttr : public Implements<Self, Primary> {
 public:
  void Abort() override { timed_.Abort(); }
  void Resume() override {
    if (timed_.DueIn() > Timed::Duration::zero()) Schedule(timed_.DueIn(), Timed::Duration::zero());
  }
  void Suspend() override { timed_.Suspend(); }
  // Cancels this one's pending event (not through Abort, so a clean-up leaves those
  // of its contents to their own Free), then clears the parent.
  void Free() override {
    timed_.Abort();
    this->Attribute::Free();
  }

  // The timer state, for tests and dumps.
  const Timed& Timer() const { return timed_; }

 protected:
  // The timer's base delay, jitter and time to run.
  TimedAttr(Timed::Duration after, Timed::Duration jitter, Timed::Duration due_in)
      : timed_(after, jitter, due_in) {}

  // Queues the kind's event after delay plus up to jitter, cancelling the pending
  // one first.
  virtual void Schedule(Timed::Duration delay, Timed::Duration jitter) = 0;

  Timed timed_;  // the kind's timer
};

// Appends "<header> - after: 1m0s, jitter: 0s" to node, with timed's due line in a
// branch, for a timed kind with nothing more to show; the line.
text::tree::Node* DumpTimedLine(text::tree::Node* node, const std::string& header,
                                const Timed& timed);

// The base of a timed kind whose record holds the timer alone (Action, Cleanup).
// Self names its record field (kField, "action") and its kind in log lines (kKindName,
// "Action"), and has the constructor of this one.
template <class Self, class Primary>
class TimerOnlyAttr : public TimedAttr<Self, Primary> {
 public:
  // The field: a pair list of AFTER, JITTER and DUE-IN (or DUE_IN), all durations.
  static has::AttributePtr Decode(std::string_view data) {
    TimedFields f = DecodeTimed(Self::kKindName, data, false);
    return std::make_unique<Self>(f.after, f.jitter, f.due_in);
  }

  // The same settings, nothing pending, and as its time to run what is left of this
  // one's pending event (or this one's kept time).
  has::AttributePtr Copy() const override {
    return std::make_unique<Self>(this->timed_.After(), this->timed_.Jitter(), this->timed_.Keep());
  }
  // "... - after: 1m0s, jitter: 0s" and in a branch the due line.
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return DumpTimedLine(node, this->Header(), this->timed_);
  }
  // (kField, a pair list of after, jitter and, with time left, due_in).
  std::pair<std::string, std::string> Marshal() const override {
    return {std::string(Self::kField), recordjar::encode::PairList(this->timed_.MarshalPairs())};
  }

 protected:
  using TimedAttr<Self, Primary>::TimedAttr;
};

}  // namespace veskar::attr
