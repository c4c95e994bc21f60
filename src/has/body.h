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

class Holding : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kHolding;
  virtual std::vector<std::string> Held() const = 0;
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

}  // namespace veskar::has
