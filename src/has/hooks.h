// The hooks a thing runs at three moments (Thing::LoadHooks, ResetHooks and
// SaveHooks): each is a capability, so the same matching as for any kind finds them.
//
// Thread safety: as each kind's implementation says; in general attribute state is
// guarded by the inventory locks the caller holds (BRL).
#pragma once

#include "has/attribute.h"
#include "has/kind.h"

namespace veskar::has {

// After a thing has been assembled from records. Offered by Holding, Wearing, Wielding.
class LoadHook : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kLoadHook;
  // Runs once the thing and its inventory have been assembled.
  virtual void RunLoadHook() = 0;
};

// After a thing has been reset or re-spawned. Offered by Holding, Wearing, Wielding.
class ResetHook : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kResetHook;
  // Runs once the thing is back in play.
  virtual void RunResetHook() = 0;
};

// Before a player is saved. Offered by Body.
class SaveHook : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kSaveHook;
  // Runs just before the player's attributes are marshalled.
  virtual void RunSaveHook() = 0;
};

}  // namespace veskar::has
