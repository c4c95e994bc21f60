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

class ActionAttr : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kAction;
  virtual void Abort() = 0;
  // Schedules the next random action.
  virtual void Action() = 0;
  virtual void Resume() = 0;
  virtual void Suspend() = 0;
};
using Action = ActionAttr;

class CleanupAttr : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kCleanup;
  virtual void Abort() = 0;
  virtual bool Active() const = 0;
  // Schedules the clean-up unless one is already due.
  virtual void Cleanup() = 0;
  virtual void Resume() = 0;
  virtual void Suspend() = 0;
};
using Cleanup = CleanupAttr;

class ResetAttr : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kReset;
  virtual void Abort() = 0;
  virtual bool IsSpawned() const = 0;
  // Schedules the reset.
  virtual void Reset() = 0;
  virtual void Resume() = 0;
  // A spawned copy of the parent, or null.
  virtual ThingPtr Spawn() = 0;
  virtual bool Spawnable() const = 0;
  virtual void Spawned() = 0;
  virtual void Suspend() = 0;
  virtual bool Unique() const = 0;
  virtual bool Wait() const = 0;
};
using Reset = ResetAttr;

}  // namespace veskar::has
