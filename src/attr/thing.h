// Thing, the one implementation of has::Thing: a UID, a reference and an ordered list
// of attributes, with a per-kind table that makes FindAttr a single load.
//
// Thread safety: mu_ guards attrs_, dropped_, freed_ and ref_. The slot table is
// written under mu_ and read without it (see has/thing.h). The UID is fixed at
// creation and only hidden by NotUnique, so UID() takes no lock: attributes may ask
// for their parent's UID while the parent is locked (Add calls SetParent under mu_).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "has/thing.h"

namespace veskar::attr {

class Thing final : public has::Thing {
 public:
  // Use NewThing, which counts the thing and makes it shared.
  explicit Thing(std::string uid);
  ~Thing() override;

  using has::Thing::Add;
  void Add(has::AttributePtr a) override;
  void Add(std::vector<has::AttributePtr> attrs) override;
  has::AttributePtr Remove(const has::Attribute& a) override;
  bool Collectable() const override;
  has::ThingPtr Copy() const override;
  has::ThingPtr DeepCopy() const override;
  text::tree::Node* Dump(text::tree::Node* node) const override;
  void DumpToLog(std::string_view label,
                 std::source_location where = std::source_location::current()) const override;
  using has::Thing::FindAttrs;
  std::vector<has::Attribute*> FindAttrs(has::Kind k) const override;
  void Free() override;
  bool Freed() const override;
  void LoadHooks() override;
  void ResetHooks() override;
  void SaveHooks() override;
  void NotUnique() override;
  std::string Ref() const override;
  void SetOrigins() override;
  std::string UID() const override;
  std::string String() const override;
  void Unmarshal(int recno, const recordjar::Record& record) override;
  recordjar::Record Marshal() const override;

 private:
  // Appends a under the write lock.
  void AddLocked(has::AttributePtr a);
  // Points every slot of a's kinds that shows a at the next attribute offering it.
  void RefillLocked(has::Attribute& a);
  // Copy and DeepCopy: deep selects Inventory::Copy over an empty inventory.
  has::ThingPtr CopyThing(bool deep) const;
  // The hooks of kind k, each after the same hooks of the inventory's contents.
  void RunHooks(has::Kind k);

  const std::string uid_;
  std::atomic<bool> unique_{true};  // false after NotUnique: the UID reads empty
  mutable std::shared_mutex mu_;
  std::string ref_;
  std::vector<has::AttributePtr> attrs_;  // in order of addition
  // Attributes already freed, kept until the thing is destroyed so that a pointer
  // FindAttr handed out never dangles.
  std::vector<has::AttributePtr> dropped_;
  bool freed_ = false;  // the attribute list is "absent"
};

// A new thing with the next UID and the given attributes, counted in ThingCount.
has::ThingPtr NewThing(std::vector<has::AttributePtr> attrs);
template <class... A>
has::ThingPtr NewThing(std::unique_ptr<A>... attrs) {
  std::vector<has::AttributePtr> list;
  list.reserve(sizeof...(attrs));
  (list.push_back(std::move(attrs)), ...);
  return NewThing(std::move(list));
}

// The number of live things: made, with a UID, and not yet freed.
uint64_t ThingCount();

}  // namespace veskar::attr
