#include "attr/lock_set.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace veskar::attr {
namespace {

// Orders inventories by lock ID, for the searches of a sorted member list.
bool ByLockID(const has::Inventory* a, uint64_t id) { return a->LockID() < id; }

}  // namespace

LockSet::LockSet(std::initializer_list<has::Inventory*> inventories) {
  for (has::Inventory* i : inventories) Add(i);
  Lock();
}

bool LockSet::Add(has::Inventory* i) {
  assert(!locked_);
  if (i == nullptr || !i->Found()) return false;
  auto at = std::lower_bound(members_.begin(), members_.end(), i->LockID(), ByLockID);
  if (at != members_.end() && *at == i) return false;
  members_.insert(at, i);
  return true;
}

void LockSet::Assign(const LockSet& other) {
  assert(!locked_);
  members_ = other.members_;
}

void LockSet::Clear() {
  assert(!locked_);
  members_.clear();
}

void LockSet::Lock() {
  assert(!locked_);
  size_t taken = 0;
  try {
    for (; taken < members_.size(); ++taken) members_[taken]->Lock();
  } catch (...) {
    while (taken > 0) members_[--taken]->Unlock();
    throw;
  }
  locked_ = true;
}

void LockSet::Unlock() noexcept {
  if (!locked_) return;
  for (size_t n = members_.size(); n > 0; --n) members_[n - 1]->Unlock();
  locked_ = false;
}

bool LockSet::Contains(const has::Inventory* i) const {
  if (i == nullptr || !i->Found()) return false;
  auto at = std::lower_bound(members_.begin(), members_.end(), i->LockID(), ByLockID);
  return at != members_.end() && *at == i;
}

}  // namespace veskar::attr
