// LockSet: the world locks (BRL) of several inventories, taken together in ascending
// lock ID and released together. Every place that holds more than one world lock at
// a time takes them through a LockSet, so no two tasks ever wait on each other: the
// order is the same everywhere, and a set is released whole before it grows.
//
// Thread safety: a LockSet belongs to the task that made it and is never shared. The
// inventories it names must outlive it; the locks are released when it is destroyed,
// on every way out, an exception included.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "has/kinds.h"

namespace veskar::attr {

class LockSet {
 public:
  // An empty set that holds nothing.
  LockSet() = default;
  // A set of the given inventories, locked at once. Nulls, absent inventories and
  // repeats are left out.
  explicit LockSet(std::initializer_list<has::Inventory*> inventories);
  // Releases whatever the set holds.
  ~LockSet() { Unlock(); }
  LockSet(const LockSet&) = delete;
  LockSet& operator=(const LockSet&) = delete;

  // Adds i to the set. Null and absent inventories, and one already in the set, are
  // ignored. Returns true when i was added. The set must not be locked: a held set
  // is released before it grows, or the order would not be kept.
  bool Add(has::Inventory* i);
  // Replaces the members by those of other (not its state: the set stays unlocked).
  // The set must not be locked.
  void Assign(const LockSet& other);
  // Forgets every member. The set must not be locked.
  void Clear();

  // Locks every member in ascending lock ID, waiting for each in turn. When taking
  // one fails with an exception, those taken so far are released before it leaves.
  void Lock();
  // Releases what Lock took, in reverse order. Nothing when nothing is held.
  void Unlock() noexcept;
  // Whether Lock has taken the members and Unlock not yet released them.
  bool Locked() const noexcept { return locked_; }

  // Whether i is a member (it is held when the set is Locked).
  bool Contains(const has::Inventory* i) const;
  // The members, in ascending lock ID.
  const std::vector<has::Inventory*>& Members() const noexcept { return members_; }
  size_t Size() const noexcept { return members_.size(); }

 private:
  std::vector<has::Inventory*> members_;  // ascending lock ID, no repeats
  bool locked_ = false;                   // whether every member is held
};

}  // namespace veskar::attr
