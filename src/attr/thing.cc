/*
 * Holds a thing's attributes in an ordered list and mirrors the first one offering each kind into
 * a slot table that lookups read without a lock. NewThing and Unmarshal both feed AddLocked, which
 * fills the slots; Remove refills them from what is left and Free clears them. The list changes
 * only under mu_ held exclusively, while Dump, Marshal and copying share it. Hooks and SetOrigins
 * walk down through inventories without keeping it held.
 */
#include "attr/thing.h"

#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "attr/attribute.h"
#include "attr/internal/ids.h"
#include "attr/internal/registry.h"
#include "attr/inventory.h"
#include "config/config.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

// Fields that the zone loader reads itself.
const text::Dictionary& IgnoredFields() {
  static const text::Dictionary fields{"LOCATION", "ZONELINKS"};
  return fields;
}

}  // namespace

Thing::Thing(std::string uid) : uid_(std::move(uid)) {}

Thing::~Thing() {
  if (config::Debug.Things) VLOG("Finalizing: {}", String());
}

has::ThingPtr NewThing(std::vector<has::AttributePtr> attrs) {
  auto t = std::make_shared<Thing>(internal::NextUID());
  t->Add(std::move(attrs));
  internal::AddThingCount(1);
  if (config::Debug.Things) {
    VLOG("NewThing: {}: {}", t->String(), text::Quote(has::FindName(t).Name("?")));
  }
  return t;
}

void Thing::Add(has::AttributePtr a) {
  std::unique_lock lock(mu_);
  AddLocked(std::move(a));
}

void Thing::Add(std::vector<has::AttributePtr> attrs) {
  std::unique_lock lock(mu_);
  for (auto& a : attrs) AddLocked(std::move(a));
}

void Thing::AddLocked(has::AttributePtr a) {
  // A freed thing takes nothing back: its attributes are gone for good.
  if (a == nullptr || !a->Found() || freed_) return;
  // The parent is set before any slot shows the attribute, because a lookup can reach it there
  // without mu_; the release store below keeps that order.
  a->SetParent(this);
  has::KindSet kinds = a->Kinds();
  for (size_t k = 0; k < has::kKindCount; ++k) {
    if ((kinds & has::KindBit(has::Kind(k))) == 0) continue;
    // Only an empty slot is filled, so the first attribute wins. Add a description, then a writing
    // that offers both kinds: the description slot stays on the first and the writing slot points
    // at the second.
    if (slots_[k].load(std::memory_order_relaxed) == nullptr) {
      slots_[k].store(a->As(has::Kind(k)), std::memory_order_release);
    }
  }
  attrs_.push_back(std::move(a));
}

void Thing::RefillLocked(has::Attribute& a) {
  has::KindSet kinds = a.Kinds();
  for (size_t k = 0; k < has::kKindCount; ++k) {
    has::Kind kind = has::Kind(k);
    if ((kinds & has::KindBit(kind)) == 0) continue;
    // A slot holds what As returns for its kind, which need not be the attribute's own address, so
    // that is what must be compared. Slots showing another attribute stay as they are.
    if (slots_[k].load(std::memory_order_relaxed) != a.As(kind)) continue;
    void* next = nullptr;
    for (auto& other : attrs_) {
      if (other.get() != &a && other->Offers(kind)) {
        next = other->As(kind);
        break;
      }
    }
    slots_[k].store(next, std::memory_order_release);
  }
}

has::AttributePtr Thing::Remove(const has::Attribute& a) {
  std::unique_lock lock(mu_);
  for (auto it = attrs_.rbegin(); it != attrs_.rend(); ++it) {
    if (it->get() != &a) continue;
    has::AttributePtr removed = std::move(*it);
    // A reverse iterator's base lies one past its element: for the middle of three, it.base() is
    // begin + 2 and std::next(it).base() is begin + 1. The pointer is moved out first because
    // erase destroys the entry.
    attrs_.erase(std::next(it).base());
    removed->SetParent(nullptr);
    RefillLocked(*removed);
    return removed;
  }
  return nullptr;
}

// Relies on slot lookups alone: Dump calls this while holding mu_, and a thread must not lock a
// shared_mutex it already holds.
bool Thing::Collectable() const {
  if (FindAttr<has::Reset>().Unique()) return false;
  return !FindAttr<has::Player>().Found();
}

has::ThingPtr Thing::CopyThing(bool deep) const {
  std::vector<has::AttributePtr> copies;
  std::string ref;
  {
    std::shared_lock lock(mu_);
    ref = ref_;
    copies.reserve(attrs_.size());
    for (const auto& a : attrs_) {
      if (!deep && a->Offers(has::Kind::kInventory)) {
        copies.push_back(NewInventory());
      } else {
        copies.push_back(a->Copy());
      }
    }
  }
  auto t = NewThing(std::move(copies));
  static_cast<Thing&>(*t).ref_ = std::move(ref);
  return t;
}

has::ThingPtr Thing::Copy() const { return CopyThing(false); }

has::ThingPtr Thing::DeepCopy() const { return CopyThing(true); }

text::tree::Node* Thing::Dump(text::tree::Node* node) const {
  std::shared_lock lock(mu_);
  std::string name = "???";
  if (!freed_) {
    for (const auto& a : attrs_) {
      // Each name receives the text so far as its argument, so with several names the last answer
      // is the one printed.
      if (auto* n = a->As<has::Name>()) name = n->Name(name);
    }
  }
  text::tree::Node* line =
      node->Append("{} ({}), ref: {}, collectable: {}, attributes: {}", String(), text::Quote(name),
                   text::Quote(ref_), Collectable(), attrs_.size());
  text::tree::Node* branch = line->Branch();
  for (const auto& a : attrs_) {
    try {
      a->Dump(branch);
    } catch (const std::exception& e) {
      auto* impl = dynamic_cast<const Attribute*>(a.get());
      branch->Append("{} {} - (error {})", Address(a.get()),
                     impl ? impl->TypeName() : std::string("*attr.Attribute"), e.what());
    }
  }
  return line;
}

void Thing::DumpToLog(std::string_view label, std::source_location where) const {
  text::tree::Tree tree;
  tree.Width = 110;
  tree.Indent = 20;
  tree.Offset = 13;
  Dump(tree.Branch());
  log::Write(where.file_name(), static_cast<int>(where.line()),
             fmt::format("Debug @ {}:{} ({})\n{}", where.file_name(), where.line(),
                         text::Quote(label), tree.Render()));
}

std::vector<has::Attribute*> Thing::FindAttrs(has::Kind k) const {
  std::shared_lock lock(mu_);
  std::vector<has::Attribute*> out;
  for (const auto& a : attrs_) {
    if (a->Offers(k)) out.push_back(a.get());
  }
  return out;
}

void Thing::Free() {
  std::unique_lock lock(mu_);
  // Read under mu_, which NotUnique also holds, so the thing leaves the count once. After
  // NotUnique, Free lowers nothing and a repeated Free gives no warning.
  bool counted = unique_.load();
  if (freed_) {
    if (counted) VLOG("Warning, already freed: {}", String());
    return;
  }
  for (auto& a : attrs_) {
    a->Free();
    has::KindSet kinds = a->Kinds();
    for (size_t k = 0; k < has::kKindCount; ++k) {
      // Each filled slot belongs to an attribute in the list, so once the outer loop ends the
      // whole table is null.
      if ((kinds & has::KindBit(has::Kind(k))) != 0 &&
          slots_[k].load(std::memory_order_relaxed) == a->As(has::Kind(k))) {
        slots_[k].store(nullptr, std::memory_order_release);
      }
    }
  }
  for (auto& a : attrs_) dropped_.push_back(std::move(a));
  attrs_.clear();
  freed_ = true;
  if (counted) internal::AddThingCount(-1);
}

bool Thing::Freed() const {
  std::shared_lock lock(mu_);
  return freed_;
}

// Contents are visited inside the loop over this thing's own hooks, so a thing with no hook of
// kind k stops here without reaching them. For a hooked chest holding a hooked mobile, the
// mobile's hook runs first.
void Thing::RunHooks(has::Kind k) {
  // Hooks run without the thing's lock: they reach into the inventory and the body.
  for (has::Attribute* a : FindAttrs(k)) {
    for (const has::ThingPtr& t : FindAttr<has::Inventory>().Contents()) {
      switch (k) {
        case has::Kind::kLoadHook:
          t->LoadHooks();
          break;
        case has::Kind::kResetHook:
          t->ResetHooks();
          break;
        default:
          t->SaveHooks();
          break;
      }
    }
    switch (k) {
      case has::Kind::kLoadHook:
        a->As<has::LoadHook>()->RunLoadHook();
        break;
      case has::Kind::kResetHook:
        a->As<has::ResetHook>()->RunResetHook();
        break;
      default:
        a->As<has::SaveHook>()->RunSaveHook();
        break;
    }
  }
}

void Thing::LoadHooks() { RunHooks(has::Kind::kLoadHook); }
void Thing::ResetHooks() { RunHooks(has::Kind::kResetHook); }
void Thing::SaveHooks() { RunHooks(has::Kind::kSaveHook); }

void Thing::NotUnique() {
  std::unique_lock lock(mu_);
  // A freed thing no longer counts; only a live one is taken off the count.
  if (unique_.exchange(false) && !freed_) internal::AddThingCount(-1);
}

std::string Thing::Ref() const {
  std::shared_lock lock(mu_);
  return ref_;
}

// Only a thing with a Reset has its present place recorded, but the walk goes down either way, so
// a resettable gem in a plain room is still reached.
void Thing::SetOrigins() {
  if (FindAttr<has::Reset>().Found()) {
    has::Locate& l = FindAttr<has::Locate>();
    if (l.Found()) l.SetOrigin(l.Where());
  }
  has::Inventory& inv = FindAttr<has::Inventory>();
  if (!inv.Found()) return;
  for (const has::ThingPtr& t : inv.Everything()) t->SetOrigins();
  for (const has::ThingPtr& t : inv.Disabled()) t->SetOrigins();
}

std::string Thing::UID() const { return unique_.load(std::memory_order_relaxed) ? uid_ : ""; }

// Takes no lock, which lets Free and Dump call it while they hold mu_.
std::string Thing::String() const {
  return fmt::format("{} *attr.Thing - uid: {}", Address(this), UID());
}

void Thing::Unmarshal(int recno, const recordjar::Record& record) {
  const internal::Registry& registry = internal::Marshalers();
  for (const auto& [field, value] : record) {
    if (IgnoredFields().Contains(field)) continue;
    std::string name = text::ToUpper(field);
    if (name == "REF") {
      std::string ref = recordjar::decode::Keyword(value);
      std::unique_lock lock(mu_);
      ref_ = std::move(ref);
      continue;
    }
    auto it = registry.find(name);
    if (it == registry.end()) {
      if (recno == -1) {
        VLOG("Unknown attribute: {}", text::QuoteIfUnsafe(field));
      } else {
        VLOG("[Record: {}] Unknown attribute: {}", recno, text::QuoteIfUnsafe(field));
      }
      continue;
    }
    // Add takes mu_ itself, so it must not be held here. A decoder that returns null adds nothing.
    Add(it->second(value));
  }
}

recordjar::Record Thing::Marshal() const {
  recordjar::Record record;
  // Writes the UID rather than ref_, so a thing read back from this record has this UID as its
  // Ref.
  record["ref"] = UID();
  std::shared_lock lock(mu_);
  for (const auto& a : attrs_) {
    auto [name, data] = a->Marshal();
    // An attribute with an empty name is left out; if two share a name, the later in the list
    // replaces the earlier.
    if (!name.empty()) record[name] = std::move(data);
  }
  return record;
}

}  // namespace veskar::attr
