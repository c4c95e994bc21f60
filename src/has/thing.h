// The abstract interface through which all code sees a world object, and the finders
// that look up one kind of attribute on it.
//
// Ownership: a Thing is shared (ThingPtr): an event or a connection may hold one past
// its Free. A thing owns its attributes; Free drops what they hold and so breaks every
// cycle between things. Back links (an attribute's parent, a Locate's where and
// origin, an exit's destination) are plain pointers that never own.
//
// Thread safety: the thing's own lock guards only its list of attributes. FindAttr
// reads the per-kind table without locking (each slot is atomic, and an attribute
// dropped by Free stays allocated until the thing itself is destroyed, so a pointer
// read from a slot never dangles while the caller holds the ThingPtr). Everything
// else about the world is guarded by the inventory locks (BRL) the caller holds.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "has/absent.h"
#include "has/attribute.h"
#include "has/kind.h"
#include "has/kinds.h"
#include "recordjar/recordjar.h"

namespace veskar::has {

class Thing;
// Things are shared: an event or a connection may hold one past its Free.
using ThingPtr = std::shared_ptr<Thing>;

// Every world object: a UID, a reference and an ordered list of attributes. What a
// thing is follows only from its attributes. Things are made by attr::NewThing
// (always through std::make_shared, so shared_from_this works).
class Thing : public std::enable_shared_from_this<Thing> {
 public:
  virtual ~Thing() = default;

  // Attaches a (its parent becomes this thing) and appends it to the attributes. A
  // null or absent attribute, and any attribute given to a freed thing, is dropped.
  virtual void Add(AttributePtr a) = 0;
  // Add of each attribute in order.
  virtual void Add(std::vector<AttributePtr> attrs) = 0;
  // Detaches the attribute a (found by identity, scanning from the last) and gives it
  // back to the caller; null when a is not attached to this thing.
  virtual AttributePtr Remove(const Attribute& a) = 0;

  // Whether a saved player keeps this thing: false for a unique resettable thing and
  // for a player, true otherwise.
  virtual bool Collectable() const = 0;
  // A new thing (new UID, same ref) with a copy of every attribute, and an empty
  // inventory in place of this thing's inventory.
  virtual ThingPtr Copy() const = 0;
  // As Copy, with the inventory copied too (its contents deep-copied, new UIDs).
  virtual ThingPtr DeepCopy() const = 0;
  // Appends the thing's line and, in a branch, its attributes; returns the line.
  virtual text::tree::Node* Dump(text::tree::Node* node) const = 0;
  // Logs the rendered dump with the caller's source location and label.
  virtual void DumpToLog(std::string_view label,
                         std::source_location where = std::source_location::current()) const = 0;

  // The thing's first attribute offering kind I, or I's absent value. Allocates
  // nothing and takes no lock.
  template <class I>
  I& FindAttr() const noexcept {
    void* p = slots_[static_cast<size_t>(I::kKind)].load(std::memory_order_acquire);
    return p ? *static_cast<I*>(p) : Absent<I>();
  }
  // Every attribute offering kind k, in order (under the thing's read lock).
  virtual std::vector<Attribute*> FindAttrs(Kind k) const = 0;
  // Every attribute offering kind I, in order, seen as I.
  template <class I>
  std::vector<I*> FindAttrs() const {
    std::vector<I*> out;
    for (Attribute* a : FindAttrs(I::kKind)) out.push_back(a->template As<I>());
    return out;
  }

  // Frees every attribute (an inventory frees what it holds, timers are cancelled)
  // and marks the thing freed. A second Free only logs a warning.
  virtual void Free() = 0;
  // Whether Free has run.
  virtual bool Freed() const = 0;
  // Runs the load hooks of the attributes offering them, after those of the things
  // in this thing's inventory.
  virtual void LoadHooks() = 0;
  // As LoadHooks, for the reset hooks.
  virtual void ResetHooks() = 0;
  // As LoadHooks, for the save hooks.
  virtual void SaveHooks() = 0;
  // Clears the UID of a temporary thing, which then no longer counts as live.
  virtual void NotUnique() = 0;
  // The reference from the REF field the thing was built from.
  virtual std::string Ref() const = 0;
  // Sets the origin of a resettable thing to where it is now, and of everything in
  // its inventory, recursively.
  virtual void SetOrigins() = 0;
  // "#UID-..."; empty after NotUnique.
  virtual std::string UID() const = 0;
  // "0x... *attr.Thing - uid: #UID-..."
  virtual std::string String() const = 0;
  // Adds the attributes built from the record's fields; recno is the record's number
  // in its file for messages, or -1.
  virtual void Unmarshal(int recno, const recordjar::Record& record) = 0;
  // The thing as a record: "ref" with its UID, then each attribute's field.
  virtual recordjar::Record Marshal() const = 0;

 protected:
  // For each kind, the interface pointer of the first attribute offering it, or null.
  // Written only under the implementation's write lock; read by FindAttr.
  std::array<std::atomic<void*>, kKindCount> slots_{};
};

// --- finders: the thing's attribute of a kind, or the kind's absent value. A null
// thing gives the absent value. ---

template <class I>
I& Find(const Thing* t) noexcept {
  return t ? t->FindAttr<I>() : Absent<I>();
}
template <class I>
I& Find(const ThingPtr& t) noexcept {
  return Find<I>(t.get());
}

// FindK for every kind whose role (has/kind.h) is FIND. FindHoldable gives a default
// holdable for an ordinary item, so it belongs to the Holdable implementation (attr);
// Find<Holdable> is the plain lookup.
#define VESKAR_HAS_FINDER_FIND(K)                                   \
  inline K& Find##K(const Thing* t) noexcept { return Find<K>(t); } \
  inline K& Find##K(const ThingPtr& t) noexcept { return Find<K>(t.get()); }
#define VESKAR_HAS_FINDER_ABSENT(K)
#define VESKAR_HAS_FINDER_HOOK(K)
#define VESKAR_HAS_FINDER(K, Role) VESKAR_HAS_FINDER_##Role(K)
VESKAR_HAS_KINDS(VESKAR_HAS_FINDER)
#undef VESKAR_HAS_FINDER
#undef VESKAR_HAS_FINDER_HOOK
#undef VESKAR_HAS_FINDER_ABSENT
#undef VESKAR_HAS_FINDER_FIND

}  // namespace veskar::has
