// The abstract interfaces of the attribute kinds: each is the base set (has/attribute.h)
// plus the operations of its kind. All code outside the attribute package sees
// attributes only through these.
//
// Names: a C++ class cannot have a member function named like itself, so the seven
// kinds whose main operation carries the kind's name (Action, Cleanup, Description,
// Gender, Name, Reset, Writing) are declared as <Kind>Attr and given their kind's name
// by an alias: has::Name is has::NameAttr, and FindName(t).Name("Someone") reads as
// it should.
//
// Handles: things are ThingPtr; an Inventory* is a plain pointer that never owns (the
// inventory lives as long as the thing that carries it); null is "no inventory".
//
// Thread safety: as each kind's implementation says; in general attribute state is
// guarded by the inventory locks the caller holds (BRL), and only Locate and the
// parent link guard themselves.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "has/attribute.h"
#include "has/kind.h"
#include "recordjar/recordjar.h"

namespace veskar::has {

class Inventory;

// How a player's prompt looks: a plain integer (values above StyleLong are allowed).
using PromptStyle = int;
inline constexpr PromptStyle StyleNone = 0;
inline constexpr PromptStyle StyleBrief = 1;
inline constexpr PromptStyle StyleShort = 2;
inline constexpr PromptStyle StyleLong = 3;

// One refusal of a command (not an attribute).
class Veto {
 public:
  virtual ~Veto() = default;
  // The upper-case command word refused.
  virtual std::string Command() const = 0;
  // Appends the veto's line to node and returns its node.
  virtual text::tree::Node* Dump(text::tree::Node* node) const = 0;
  // The message shown to the actor.
  virtual std::string Message() const = 0;
};
// A veto, or null for none.
using VetoPtr = std::shared_ptr<const Veto>;

// Command words passed to Vetoes::Check.
using Commands = std::span<const std::string>;

// --- kinds, in name order ---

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

class Alias : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kAlias;
  virtual std::vector<std::string> Aliases() const = 0;
  virtual bool HasAlias(std::string_view alias) const = 0;
  virtual bool HasQualifier(std::string_view qualifier) const = 0;
  virtual bool HasQualifierForAlias(std::string_view alias, std::string_view qualifier) const = 0;
  virtual std::vector<std::string> Qualifiers() const = 0;
};

// The veto capability, offered by several kinds (Vetoes, Barrier, Door, Holdable,
// Player, Wearable, Wieldable).
class Vetoes : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kVetoes;
  // The veto of the first command word that has one, or null.
  virtual VetoPtr Check(const ThingPtr& actor, Commands cmds) const = 0;
  VetoPtr Check(const ThingPtr& actor, std::initializer_list<std::string> cmds) const {
    return Check(actor, Commands(cmds.begin(), cmds.size()));
  }
};

class Barrier : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kBarrier;
  virtual std::vector<std::string> Allowed() const = 0;
  virtual std::vector<std::string> Denied() const = 0;
};

// What Body can hold, wear or wield: an attribute of an item that names the body
// slots it needs (not a kind of its own).
class Slotable : public virtual Attribute {
 public:
  virtual std::vector<std::string> Slots() const = 0;
};

class Holdable : public Slotable {
 public:
  static constexpr Kind kKind = Kind::kHoldable;
  virtual bool IsHoldable() const = 0;
};

class Wearable : public Slotable {
 public:
  static constexpr Kind kKind = Kind::kWearable;
  virtual bool IsWearable() const = 0;
};

class Wieldable : public Slotable {
 public:
  static constexpr Kind kKind = Kind::kWieldable;
  virtual bool IsWieldable() const = 0;
};

class Body : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kBody;
  virtual bool Has(const std::vector<std::string>& names) const = 0;
  virtual bool Hold(Holdable& item) = 0;
  virtual std::vector<ThingPtr> Holding() const = 0;
  virtual void Remove(const ThingPtr& item) = 0;
  virtual void RemoveAll() = 0;
  virtual std::string Usage(const ThingPtr& item) const = 0;
  virtual std::vector<ThingPtr> UsedBy(const std::vector<std::string>& names) const = 0;
  virtual bool Using(const ThingPtr& item) const = 0;
  virtual bool Wear(Wearable& item) = 0;
  virtual std::vector<ThingPtr> Wearing() const = 0;
  virtual bool Wield(Wieldable& item) = 0;
  virtual std::vector<ThingPtr> Wielding() const = 0;
};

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

// The description capability, offered by Description, Door and Writing.
class DescriptionAttr : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kDescription;
  virtual std::string Description() const = 0;
};
using Description = DescriptionAttr;

class Door : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kDoor;
  virtual void Close() = 0;
  virtual bool Closed() const = 0;
  virtual uint8_t Direction() const = 0;
  virtual void Open() = 0;
  virtual bool Opened() const = 0;
  virtual void OtherSide() = 0;
};

class Exits : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kExits;
  virtual void AutoLink(uint8_t direction, Inventory* to) = 0;
  virtual void AutoUnlink(uint8_t direction) = 0;
  // The destination in that direction, or null.
  virtual Inventory* LeadsTo(uint8_t direction) const = 0;
  virtual void Link(uint8_t direction, Inventory* to) = 0;
  virtual std::string List() const = 0;
  // The direction code of a direction word; nullopt for the error "invalid direction".
  virtual std::optional<uint8_t> NormalizeDirection(std::string_view name) const = 0;
  virtual std::vector<Inventory*> Surrounding() const = 0;
  virtual std::string ToName(uint8_t direction) const = 0;
  virtual void Unlink(uint8_t direction) = 0;
  virtual std::vector<std::vector<Inventory*>> Within(int moves, Inventory* from) const = 0;
};

class GenderAttr : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kGender;
  // "It", "Male" or "Female".
  virtual std::string Gender() const = 0;
};
using Gender = GenderAttr;

class Health : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kHealth;
  virtual void Adjust(int amount) = 0;
  virtual void AutoUpdate(bool enable) = 0;
  virtual std::string Prompt(PromptStyle style) = 0;
  // (current, maximum), after regeneration.
  virtual std::pair<int, int> State() = 0;
};

class Holding : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kHolding;
  virtual std::vector<std::string> Held() const = 0;
};

// Inventories are guarded by their own BRL, which the caller holds (see Lock): no
// operation but Lock, Unlock and LockID locks anything.
class Inventory : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kInventory;
  virtual void Add(const ThingPtr& t) = 0;
  virtual bool Carried() const = 0;
  virtual std::vector<ThingPtr> Contents() const = 0;
  virtual bool Crowded() const = 0;
  virtual void Disable(const ThingPtr& t) = 0;
  virtual std::vector<ThingPtr> Disabled() const = 0;
  virtual bool Empty() const = 0;
  virtual void Enable(const ThingPtr& t) = 0;
  virtual std::vector<ThingPtr> Everything() const = 0;
  virtual std::string List() const = 0;
  virtual void Lock() = 0;
  virtual uint64_t LockID() const = 0;
  virtual void Move(const ThingPtr& t, Inventory* where) = 0;
  virtual std::vector<ThingPtr> Narratives() const = 0;
  virtual bool Occupied() const = 0;
  virtual Inventory* Outermost() = 0;
  virtual std::vector<ThingPtr> Players() const = 0;
  virtual void Remove(const ThingPtr& t) = 0;
  // A thing found by alias, or null.
  virtual ThingPtr Search(std::string_view alias) const = 0;
  virtual ThingPtr SearchByRef(std::string_view ref) const = 0;
  virtual ThingPtr SearchDisabled(std::string_view alias) const = 0;
  virtual void Unlock() = 0;
};

// Where a thing is, and where a resettable thing belongs. Guards its own fields, so
// any task may ask.
class Locate : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kLocate;
  virtual Inventory* Origin() const = 0;
  virtual void SetOrigin(Inventory* i) = 0;
  virtual void SetWhere(Inventory* i) = 0;
  virtual Inventory* Where() const = 0;
};

class NameAttr : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kName;
  // The name, or preset when absent or empty.
  virtual std::string Name(std::string_view preset) const = 0;
  // The name with a leading indefinite article made definite.
  virtual std::string TheName(std::string_view preset) const = 0;
};
using Name = NameAttr;

class Narrative : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kNarrative;
  // A marker with no effect.
  virtual void ImplementsNarrative() const = 0;
};

class OnAction : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kOnAction;
  virtual std::string ActionText() const = 0;
};

class OnCleanup : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kOnCleanup;
  virtual std::string CleanupText() const = 0;
};

class OnReset : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kOnReset;
  virtual std::string ResetText() const = 0;
};

class Player : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kPlayer;
  // Sets the style and returns the previous one.
  virtual PromptStyle SetPromptStyle(PromptStyle style) = 0;
  // Writes data followed by the prompt in one write; the number of bytes accepted.
  virtual size_t Write(std::string_view data) = 0;
  // The player's account as the first record of its player file ("account",
  // "created", "password", "salt"); empty when there is no account.
  virtual recordjar::Record MarshalAccount() const { return {}; }
};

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

class Start : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kStart;
  // A start location chosen at random from every Start, or null when there is none.
  virtual Inventory* Pick() const = 0;
};

class Wearing : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kWearing;
  virtual std::vector<std::string> Worn() const = 0;
};

class Wielding : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kWielding;
  virtual std::vector<std::string> Wielded() const = 0;
};

class WritingAttr : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kWriting;
  virtual std::string Writing() const = 0;
};
using Writing = WritingAttr;

// --- the hooks a thing runs at three moments (Thing::LoadHooks and so on) ---

// After a thing has been assembled from records. Offered by Holding, Wearing, Wielding.
class LoadHook : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kLoadHook;
  virtual void RunLoadHook() = 0;
};

// After a thing has been reset or re-spawned. Offered by Holding, Wearing, Wielding.
class ResetHook : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kResetHook;
  virtual void RunResetHook() = 0;
};

// Before a player is saved. Offered by Body.
class SaveHook : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kSaveHook;
  virtual void RunSaveHook() = 0;
};

}  // namespace veskar::has
