#include "zones/internal/building.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "attr/inventory.h"
#include "attr/lock_set.h"
#include "attr/reset.h"
#include "attr/thing.h"
#include "has/kinds.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "text/text.h"
#include "zones/internal/place.h"

namespace veskar::zones::internal {
namespace {

namespace decode = recordjar::decode;
using recordjar::Record;

// A keyword list entry with any leading "!" removed; hidden tells whether there was
// one.
std::string_view StripHidden(std::string_view entry, bool* hidden) {
  *hidden = !entry.empty() && entry.front() == '!';
  if (*hidden) entry.remove_prefix(1);
  return entry;
}

// Puts a fresh copy of item into the location inventory where (whose lock the caller
// holds). A hidden copy stays out of sight until its reset, which starts now; a
// visible one starts its timed actions.
void PlaceCopy(const has::ThingPtr& item, has::Inventory& where, bool hidden) {
  has::ThingPtr copy = item->DeepCopy();
  where.Add(copy);
  copy->SetOrigins();
  copy->LoadHooks();
  if (hidden) {
    attr::StartHiddenReset(copy);
  } else {
    where.Enable(copy);
    has::FindAction(copy).Action();
  }
}

}  // namespace

std::string_view Field(const Record& r, const std::string& name) {
  auto it = r.find(name);
  return it == r.end() ? std::string_view() : std::string_view(it->second);
}

has::Inventory* InventoryOf(const has::ThingPtr& t) {
  has::Inventory& inv = has::FindInventory(t);
  return inv.Found() ? &inv : nullptr;
}

std::vector<TaggedEntry*> Sorted(TaggedMap& m) {
  std::vector<TaggedEntry*> out;
  out.reserve(m.size());
  for (auto& e : m) out.push_back(&e);
  std::sort(out.begin(), out.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  return out;
}

// A store item may sit in several containers while only its last one is its place,
// so following places upwards from p misses some loops (a gem in two bags, a cup in
// the first bag, and the cup put into the gem). Copying a loop would never end, so
// t is searched all the way down instead, through every list that holds things,
// without recursion (nesting may be deep) and visiting each thing once.
bool IsParent(const has::Thing* p, const has::Thing* t) {
  if (p == t) return true;
  std::unordered_set<const has::Thing*> seen{t};
  std::vector<const has::Thing*> todo{t};
  while (!todo.empty()) {
    const has::Thing* x = todo.back();
    todo.pop_back();
    has::Inventory& inv = has::FindInventory(x);
    if (!inv.Found()) continue;
    for (const auto& list : {inv.Everything(), inv.Disabled()}) {
      for (const has::ThingPtr& item : list) {
        if (item.get() == p) return true;
        if (seen.insert(item.get()).second) todo.push_back(item.get());
      }
    }
  }
  return false;
}

void Building::AddRecords(std::span<Record> records) {
  for (size_t i = 0; i < records.size(); ++i) AddRecord(static_cast<int>(i), records[i]);
}

void Building::Assemble() {
  store_order_ = Sorted(store_);
  location_order_ = Sorted(locations_);
  LinkupStoreInventory();
  LinkupStoreLocation();
  CheckExitsHaveInventory();
  LinkupExits();
  LinkupInventory();
  LinkupLocation();
  CloseStore();
  AtRecord("");
  location_order_.clear();
  listed_.clear();
}

void Building::FreeLocations() {
  for (auto& [ref, tagged] : locations_) {
    // The handle keeps the freed inventory, and so its lock, alive until the lock
    // is released.
    has::ThingPtr location = tagged.thing;
    attr::LockSet lock{InventoryOf(location)};
    location->Free();
  }
  locations_.clear();
}

void Building::AddLocation(const std::string& ref, has::ThingPtr thing) {
  locations_[ref] = TaggedThing{std::move(thing), {}};
}

void Building::AddRecord(int recno, Record& record) {
  auto ref_field = record.find("REF");
  std::string ref;
  if (ref_field != record.end()) ref = decode::Keyword(ref_field->second);
  AtRecord(ref);
  // An empty reference (a bare "Ref:", or one the preprocessor emptied) cannot be
  // named by anything, so it is treated as no reference at all.
  if (ref.empty()) {
    VLOG("[Record {}]: Not added to zone, no reference found", recno);
    return;
  }
  std::string& description = record["DESCRIPTION"];
  description = text::Unfold(description);

  has::ThingPtr thing = attr::NewThing({});
  thing->Unmarshal(recno, record);
  // A zone's creatures heal at the rate their Health names; their copies in the world
  // and their respawns keep it switched on.
  has::FindHealth(thing).AutoUpdate(true);
  if (has::FindExits(thing).Found()) {
    auto it = locations_.find(ref);
    if (it != locations_.end()) {
      VLOG("[Record {}] Warning: overwriting duplicate location reference {}", recno,
           text::QuoteIfUnsafe(ref));
      // The replaced location never reaches the world (nor, if it has a Start, the
      // places players may enter).
      it->second.thing->Free();
    }
    locations_[ref] = TaggedThing{std::move(thing), std::move(record)};
  } else {
    auto it = store_.find(ref);
    if (it != store_.end()) {
      VLOG("[Record {}] Warning: overwriting duplicate reference {}", recno,
           text::QuoteIfUnsafe(ref));
      // The replaced item never reaches the world.
      it->second.thing->Free();
    }
    // Store items are only templates: they do not count as live things.
    thing->NotUnique();
    store_[ref] = TaggedThing{std::move(thing), std::move(record)};
    had_store_ = true;
  }
}

void Building::PutInto(const has::ThingPtr& container, const has::ThingPtr& item) {
  has::Inventory* inv = InventoryOf(container);
  if (inv == nullptr) {
    container->Add(attr::NewInventory());
    inv = InventoryOf(container);
  }
  attr::LockSet lock{inv};
  inv->Add(item);
  inv->Enable(item);
}

// Store items put inside store items: the items themselves, so that every copy of a
// container carries copies of its contents.
void Building::LinkupStoreInventory() {
  VLOG("  Linking temporary store inventories");
  for (TaggedEntry* entry : store_order_) {
    AtRecord(entry->first);
    const has::ThingPtr& s = entry->second.thing;
    for (const std::string& t : decode::KeywordList(Field(entry->second.record, "INVENTORY"))) {
      auto item = store_.find(t);
      if (item == store_.end()) {
        if (locations_.count(t) == 0) {
          VLOG("Invalid Inventory reference: ref not found {}", text::QuoteIfUnsafe(t));
        }
        continue;
      }
      const has::ThingPtr& target = item->second.thing;
      if (IsParent(s.get(), target.get())) {
        VLOG("Recursive Inventory reference: cannot put {} into {}", text::QuoteIfUnsafe(t),
             text::QuoteIfUnsafe(entry->first));
        continue;
      }
      PutInto(s, target);
      listed_.emplace(s.get(), target.get());
    }
  }
}

// Store items that name a store container in their Location: put into it.
void Building::LinkupStoreLocation() {
  VLOG("  Linking temporary store locations");
  for (TaggedEntry* entry : store_order_) {
    AtRecord(entry->first);
    const has::ThingPtr& s = entry->second.thing;
    for (const std::string& t : decode::KeywordList(Field(entry->second.record, "LOCATION"))) {
      auto container = store_.find(t);
      if (container == store_.end()) {
        bool hidden;
        if (locations_.count(std::string(StripHidden(t, &hidden))) == 0) {
          VLOG("Invalid Location reference, ref not found {}", text::QuoteIfUnsafe(t));
        }
        continue;
      }
      const has::ThingPtr& target = container->second.thing;
      if (listed_.count({target.get(), s.get()}) != 0) continue;
      if (IsParent(target.get(), s.get())) {
        VLOG("Recursive Location reference: cannot put {} into {}",
             text::QuoteIfUnsafe(entry->first), text::QuoteIfUnsafe(t));
        continue;
      }
      PutInto(target, s);
    }
  }
}

// Exits lead to inventories, so every location gets one.
void Building::CheckExitsHaveInventory() {
  VLOG("  Checking exits");
  for (TaggedEntry* entry : location_order_) {
    const has::ThingPtr& l = entry->second.thing;
    if (InventoryOf(l) == nullptr) l->Add(attr::NewInventory());
  }
}

void Building::LinkupExits() {
  VLOG("  Linking exits");
  for (TaggedEntry* entry : location_order_) {
    AtRecord(entry->first);
    has::Exits& exits = has::FindExits(entry->second.thing);
    for (const auto& [direction, target] : decode::PairList(Field(entry->second.record, "EXITS"))) {
      if (direction.empty()) continue;
      std::optional<uint8_t> dir = exits.NormalizeDirection(direction);
      if (!dir) {
        VLOG("Location {}: invalid direction ignored {}", text::QuoteIfUnsafe(entry->first),
             text::QuoteIfUnsafe(direction));
        continue;
      }
      auto to = locations_.find(target);
      if (to == locations_.end()) {
        VLOG("Location {}: cannot link {} exit to missing ref {}",
             text::QuoteIfUnsafe(entry->first), exits.ToName(*dir), text::QuoteIfUnsafe(target));
        continue;
      }
      exits.Link(*dir, InventoryOf(to->second.thing));
    }
  }
}

// Copies of store items into the locations that list them.
void Building::LinkupInventory() {
  VLOG("  Copying (Inventory)");
  for (TaggedEntry* entry : location_order_) {
    AtRecord(entry->first);
    has::Inventory* inv = InventoryOf(entry->second.thing);
    attr::LockSet lock{inv};
    for (const std::string& e : decode::KeywordList(Field(entry->second.record, "INVENTORY"))) {
      bool hidden;
      std::string ref(StripHidden(e, &hidden));
      auto item = store_.find(ref);
      if (item == store_.end()) {
        VLOG("Invalid Inventory reference: ref not found {}", text::QuoteIfUnsafe(ref));
        continue;
      }
      PlaceCopy(item->second.thing, *inv, hidden);
    }
  }
}

// Copies of store items into the locations their Location names.
void Building::LinkupLocation() {
  VLOG("  Copying (Location)");
  for (TaggedEntry* entry : store_order_) {
    AtRecord(entry->first);
    for (const std::string& e : decode::KeywordList(Field(entry->second.record, "LOCATION"))) {
      bool hidden;
      std::string ref(StripHidden(e, &hidden));
      auto l = locations_.find(ref);
      if (l == locations_.end()) {
        // A store container was taken care of with the store.
        if (store_.count(ref) == 0) {
          VLOG("Invalid Inventory reference: ref not found {}", text::QuoteIfUnsafe(ref));
        }
        continue;
      }
      has::Inventory* inv = InventoryOf(l->second.thing);
      attr::LockSet lock{inv};
      PlaceCopy(entry->second.thing, *inv, hidden);
    }
  }
}

// Only the copies stay in the world.
void Building::CloseStore() {
  VLOG("  Closing down temporary store");
  for (TaggedEntry* entry : store_order_) {
    entry->second.record.clear();
    entry->second.thing->Free();
  }
  store_order_.clear();
  store_.clear();
}

}  // namespace veskar::zones::internal
