// The kinds of bodies and what they carry: a body with its slots, the items that can
// be held, worn or wielded, and the lists of what a thing starts out holding, wearing
// and wielding.
//
// Thread safety: as each kind's implementation says; in general attribute state is
// guarded by the inventory locks the caller holds (BRL).
#pragma once

#include <string>
#include <vector>

#include "has/attribute.h"
#include "has/kind.h"

namespace veskar::has {

// What Body can hold, wear or wield: an attribute of an item that names the body
// slots it needs (not a kind of its own).
class Slotable : public virtual Attribute {
 public:
  // The slot names the item needs, one entry per slot.
  virtual std::vector<std::string> Slots() const = 0;
};

class Holdable : public Slotable {
 public:
  static constexpr Kind kKind = Kind::kHoldable;
  // True: the item can be held.
  virtual bool IsHoldable() const = 0;
};

class Wearable : public Slotable {
 public:
  static constexpr Kind kKind = Kind::kWearable;
  // True: the item can be worn.
  virtual bool IsWearable() const = 0;
};

class Wieldable : public Slotable {
 public:
  static constexpr Kind kKind = Kind::kWieldable;
  // True: the item can be wielded.
  virtual bool IsWieldable() const = 0;
};

class Body : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kBody;
  // Whether the present slots, in use or not, cover the names (each slot covering
  // one name). An empty list gives false.
  virtual bool Has(const std::vector<std::string>& names) const = 0;
  // Puts the item's thing into free slots of the names it needs. False, with the
  // item in no slot at all, when some name finds none; true for an item needing no
  // slots. Does not check whether the item is in use already: ask Using first.
  virtual bool Hold(Holdable& item) = 0;
  // The distinct things held, in the order of their first slot.
  virtual std::vector<ThingPtr> Holding() const = 0;
  // Frees every slot the item occupies. Nothing for a null item.
  virtual void Remove(const ThingPtr& item) = 0;
  // Frees every slot in use.
  virtual void RemoveAll() = 0;
  // "holding", "wearing" or "wielding" for the first slot the item uses; empty when
  // it is not in use.
  virtual std::string Usage(const ThingPtr& item) const = 0;
  // The things in use in the slots the names (in body order, each name once) pick
  // out, each thing once, in the order found.
  virtual std::vector<ThingPtr> UsedBy(const std::vector<std::string>& names) const = 0;
  // Whether some slot is used by the item.
  virtual bool Using(const ThingPtr& item) const = 0;
  // As Hold, worn.
  virtual bool Wear(Wearable& item) = 0;
  // As Holding, for worn things.
  virtual std::vector<ThingPtr> Wearing() const = 0;
  // As Hold, wielded.
  virtual bool Wield(Wieldable& item) = 0;
  // As Holding, for wielded things.
  virtual std::vector<ThingPtr> Wielding() const = 0;
};

class Holding : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kHolding;
  // The references of the things the owner starts out holding.
  virtual std::vector<std::string> Held() const = 0;
};

class Wearing : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kWearing;
  // The references of the things the owner starts out wearing.
  virtual std::vector<std::string> Worn() const = 0;
};

class Wielding : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kWielding;
  // The references of the things the owner starts out wielding.
  virtual std::vector<std::string> Wielded() const = 0;
};

}  // namespace veskar::has
