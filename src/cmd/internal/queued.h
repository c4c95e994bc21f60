// What the commands that a thing's timer queues on behalf of its holder ($CLEANUP,
// $RESET) share: the holder's inventory, locked.
//
// Thread safety: called by handlers while their command's locks are settled.
#pragma once

#include "cmd/state.h"
#include "has/thing.h"

namespace veskar::cmd::internal {

// The inventory of the actor, the holder a timer queued the command for, once its
// lock is held. Null when there is nothing to do (no actor, a freed one, no uid in
// the input, no inventory) and when the lock has just been asked for, so that the
// command runs again holding it.
inline has::Inventory* LockedHolder(State& s) {
  if (s.Actor() == nullptr || s.Actor()->Freed() || s.Input().empty()) return nullptr;
  has::Inventory& inv = has::FindInventory(s.Actor());
  if (!inv.Found()) return nullptr;
  if (!s.CanLock(&inv)) {
    s.AddLock(&inv);
    return nullptr;
  }
  return &inv;
}

}  // namespace veskar::cmd::internal
