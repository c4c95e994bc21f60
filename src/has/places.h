// The kinds of places and the ways between them: inventories (what a thing holds),
// where a thing is, exits, doors, barriers and start locations.
//
// Handles: an Inventory* is a plain pointer that never owns (the inventory lives as
// long as the thing that carries it); null is "no inventory".
//
// Thread safety: as each kind's implementation says; in general attribute state is
// guarded by the inventory locks the caller holds (BRL).
// Inventories are guarded by their own BRL; only Locate guards its own fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "has/attribute.h"
#include "has/kind.h"

namespace veskar::has {

class Inventory;

class Barrier : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kBarrier;
  virtual std::vector<std::string> Allowed() const = 0;
  virtual std::vector<std::string> Denied() const = 0;
};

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
  // Appends the players here, oldest first, as plain pointers: for a caller holding
  // this inventory's lock, which keeps them here, and wants no copies of their handles.
  virtual void AppendPlayers(std::vector<const Thing*>& out) const = 0;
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

class Start : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kStart;
  // A start location chosen at random from every Start, or null when there is none.
  virtual Inventory* Pick() const = 0;
};

}  // namespace veskar::has
