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
  // The aliases let through the blocked exit, upper case, sorted.
  virtual std::vector<std::string> Allowed() const = 0;
  // The aliases held back (unless also allowed), upper case, sorted.
  virtual std::vector<std::string> Denied() const = 0;
};

class Door : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kDoor;
  // Closes the door on both sides; nothing when it is closed already. A door away
  // from its initial state goes back by itself after its delay.
  virtual void Close() = 0;
  // Whether the door is closed; false for a freed door.
  virtual bool Closed() const = 0;
  // The direction code of the exit the door blocks.
  virtual uint8_t Direction() const = 0;
  // The mirror image of Close.
  virtual void Open() = 0;
  // Whether the door is open; false for a freed door.
  virtual bool Opened() const = 0;
  // Makes the door's other side: a copy of the door thing sharing this one's state,
  // blocking the opposite exit of the location this door's exit leads to. Once per
  // door pair; the caller holds the locks of both locations.
  virtual void OtherSide() = 0;
};

class Exits : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kExits;
  // As Link, and links the opposite direction of to's location back to this one
  // (when to is a location and this attribute's thing has an inventory).
  virtual void AutoLink(uint8_t direction, Inventory* to) = 0;
  // As Unlink, and also the link back when the location behind it leads straight
  // back here in the opposite direction.
  virtual void AutoUnlink(uint8_t direction) = 0;
  // The destination in that direction, or null (also for a code above 9).
  virtual Inventory* LeadsTo(uint8_t direction) const = 0;
  // Sets the exit in direction to to, replacing any; null or an absent inventory
  // clears it. Nothing for a code above 9.
  virtual void Link(uint8_t direction, Inventory* to) = 0;
  // The exits sentence LOOK shows: "You can see exits north, east and south.".
  virtual std::string List() const = 0;
  // The direction code of a direction word; nullopt for the error "invalid direction".
  // Ignores the receiver, so the absent value answers too.
  virtual std::optional<uint8_t> NormalizeDirection(std::string_view name) const = 0;
  // Every linked destination, in direction-code order.
  virtual std::vector<Inventory*> Surrounding() const = 0;
  // The direction's name ("north" ... "down"); empty for a code above 9. Ignores the
  // receiver.
  virtual std::string ToName(uint8_t direction) const = 0;
  // Clears the exit in direction.
  virtual void Unlink(uint8_t direction) = 0;
  // The locations within moves moves of from, as rings: ring n holds those first
  // reached in n moves, each location once. Always moves + 1 rings (negative moves
  // counts as 0). Ignores the receiver; the caller holds the locks of the locations
  // walked.
  virtual std::vector<std::vector<Inventory*>> Within(int moves, Inventory* from) const = 0;
};

// Inventories are guarded by their own BRL, which the caller holds (see Lock): no
// operation but Lock, Unlock and LockID locks anything.
class Inventory : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kInventory;
  // Puts t here, disabled, and makes this its Where (adding a Locate when it has
  // none). Enable makes it seen.
  virtual void Add(const ThingPtr& t) = 0;
  // Whether the inventory is a player's or held by one, directly or through
  // containers.
  virtual bool Carried() const = 0;
  // The enabled things that are neither players nor narratives, oldest first.
  virtual std::vector<ThingPtr> Contents() const = 0;
  // Appends the contents, oldest first, as plain pointers: for a caller holding this
  // inventory's lock, which keeps them here, and wants no copies of their handles.
  virtual void AppendContents(std::vector<const Thing*>& out) const = 0;
  // Whether it holds more players than the configured crowd size.
  virtual bool Crowded() const = 0;
  // Hides an enabled t (it stays here); nothing when t is not found.
  virtual void Disable(const ThingPtr& t) = 0;
  // The disabled things, oldest first.
  virtual std::vector<ThingPtr> Disabled() const = 0;
  // No players and no contents.
  virtual bool Empty() const = 0;
  // Makes a disabled t seen, as a player, narrative or content by its attributes;
  // nothing when t is not disabled here.
  virtual void Enable(const ThingPtr& t) = 0;
  // Players, contents, narratives, each oldest first.
  virtual std::vector<ThingPtr> Everything() const = 0;
  // "It is empty.", "It contains X." or "It contains:\n  X\n  Y".
  virtual std::string List() const = 0;
  // Takes the inventory's BRL; the only operations that lock are Lock and Unlock.
  virtual void Lock() = 0;
  // The BRL's ID, which orders locks (LockSet); readable without the lock.
  virtual uint64_t LockID() const = 0;
  // Moves t to where, keeping its list and whether it is enabled; the caller holds
  // both inventories' locks.
  virtual void Move(const ThingPtr& t, Inventory* where) = 0;
  // The enabled narratives, oldest first.
  virtual std::vector<ThingPtr> Narratives() const = 0;
  // Whether any player is here.
  virtual bool Occupied() const = 0;
  // The inventory at the top of the containment chain (this one when it is a
  // location or held by nothing).
  virtual Inventory* Outermost() = 0;
  // The players here, oldest first.
  virtual std::vector<ThingPtr> Players() const = 0;
  // Appends the players here, oldest first, as plain pointers: for a caller holding
  // this inventory's lock, which keeps them here, and wants no copies of their handles.
  virtual void AppendPlayers(std::vector<const Thing*>& out) const = 0;
  // Clears t's Where and takes t out if it is disabled (an enabled t stays listed:
  // Disable it first).
  virtual void Remove(const ThingPtr& t) = 0;
  // The first enabled thing with the alias (players, then contents, then
  // narratives, each oldest first), or null.
  virtual ThingPtr Search(std::string_view alias) const = 0;
  // As Search, by exact reference.
  virtual ThingPtr SearchByRef(std::string_view ref) const = 0;
  // As Search, over the disabled things.
  virtual ThingPtr SearchDisabled(std::string_view alias) const = 0;
  // Releases the BRL taken by Lock.
  virtual void Unlock() = 0;
};

// Where a thing is, and where a resettable thing belongs. Guards its own fields, so
// any task may ask.
class Locate : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kLocate;
  // Where a resettable thing returns to, or null (also once that inventory is gone).
  virtual Inventory* Origin() const = 0;
  // Sets the origin; null for none.
  virtual void SetOrigin(Inventory* i) = 0;
  // Sets where the thing is; null for nowhere. Inventory::Add, Remove and Move call
  // it: others rarely should.
  virtual void SetWhere(Inventory* i) = 0;
  // The inventory holding the thing now, or null.
  virtual Inventory* Where() const = 0;
};

class Start : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kStart;
  // The inventory of a start location chosen at random from every Start, or null
  // when there is none. Ignores the receiver, so the absent value answers too.
  virtual Inventory* Pick() const = 0;
};

}  // namespace veskar::has
