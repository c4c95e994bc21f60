// The timed kinds: a thing's random actions, its clean-up and its reset, each
// scheduled as an event that can be suspended, resumed and aborted.
//
// Names: Action, Cleanup and Reset are declared as <Kind>Attr and given their kind's
// name by an alias, as a class cannot have a member function named like itself.
//
// Thread safety: as each kind's implementation says; in general attribute state is
// guarded by the inventory locks the caller holds (BRL).
#pragma once

#include "has/attribute.h"
#include "has/kind.h"

namespace veskar::has {

// What the three timed kinds share: the life of their pending event. Not a kind of
// its own.
class Scheduled : public virtual Attribute {
 public:
  // Cancels the pending event, if any. The time kept by Suspend stays.
  virtual void Abort() = 0;
  // Queues the time kept by Suspend (or read from the record, or copied), with no
  // jitter; nothing when there is none.
  virtual void Resume() = 0;
  // Cancels the pending event, keeping the time it had left.
  virtual void Suspend() = 0;
};

class ActionAttr : public Scheduled {
 public:
  static constexpr Kind kKind = Kind::kAction;
  // Schedules the thing's next random action (one of its OnAction texts) after the
  // delay plus the jitter; cancels the pending one first.
  virtual void Action() = 0;
};
using Action = ActionAttr;

class CleanupAttr : public Scheduled {
 public:
  static constexpr Kind kKind = Kind::kCleanup;
  // True while this clean-up is pending, or while the container holding the thing
  // is active (its clean-up takes the thing along).
  virtual bool Active() const = 0;
  // Schedules the clean-up unless Active(); a thing in no inventory gets none.
  virtual void Cleanup() = 0;
};
using Cleanup = CleanupAttr;

class ResetAttr : public Scheduled {
 public:
  static constexpr Kind kKind = Kind::kReset;
  // Whether the thing was spawned: copied from a template.
  virtual bool IsSpawned() const = 0;
  // Schedules the thing's return to its origin, cancelling the pending one first. A
  // thing with no origin gets none.
  virtual void Reset() = 0;
  // For a spawnable thing in play: a copy that takes its place, while the thing
  // itself is disabled in its origin and its reset started. Null when the thing is
  // not spawnable.
  virtual ThingPtr Spawn() = 0;
  // Whether Spawn hands out copies (the opposite of Unique).
  virtual bool Spawnable() const = 0;
  // Marks the thing as spawned.
  virtual void Spawned() = 0;
  // Not spawnable: the thing is never copied and returns to its origin instead.
  virtual bool Unique() const = 0;
  // A container that waits for its disabled contents to reset before it resets.
  virtual bool Wait() const = 0;
};
using Reset = ResetAttr;

}  // namespace veskar::has
