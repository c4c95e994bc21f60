// Loading the zone files and linking them into one world.

#include "zones/loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "attr/alias.h"
#include "attr/description.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/narrative.h"
#include "attr/start.h"
#include "attr/thing.h"
#include "attr/vetoes.h"
#include "config/config.h"
#include "has/kinds.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/recordjar.h"
#include "text/text.h"
#include "zones/preprocessor.h"

namespace veskar::zones {
namespace {

namespace decode = recordjar::decode;
namespace fs = std::filesystem;
using recordjar::Record;

// The world as Load leaves it.
ZoneMap& Registered() {
  static ZoneMap* zones = new ZoneMap;
  return *zones;
}

// A thing together with the record it was built from: the linking passes read the
// record's raw fields.
struct TaggedThing {
  has::ThingPtr thing;
  Record record;
};

using TaggedMap = std::unordered_map<std::string, TaggedThing>;

// The raw value of a field, empty when the record lacks it.
std::string_view Field(const Record& r, const std::string& name) {
  auto it = r.find(name);
  return it == r.end() ? std::string_view() : std::string_view(it->second);
}

// The thing's inventory, or null when it has none.
has::Inventory* InventoryOf(const has::ThingPtr& t) {
  has::Inventory& inv = has::FindInventory(t);
  return inv.Found() ? &inv : nullptr;
}

// Holds one inventory's lock, or two different inventories' locks taken in the given
// order. The second is skipped when it is the first (an exit back into the same
// location), because a BRL is not re-entrant.
class Locked {
 public:
  explicit Locked(has::Inventory* first, has::Inventory* second = nullptr)
      : first_(first), second_(second == first ? nullptr : second) {
    if (first_ != nullptr) first_->Lock();
    if (second_ != nullptr) second_->Lock();
  }
  ~Locked() {
    if (second_ != nullptr) second_->Unlock();
    if (first_ != nullptr) first_->Unlock();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  has::Inventory* first_;
  has::Inventory* second_;
};

// A keyword list entry with any leading "!" removed; hidden tells whether there was
// one.
std::string_view StripHidden(std::string_view entry, bool* hidden) {
  *hidden = !entry.empty() && entry.front() == '!';
  if (*hidden) entry.remove_prefix(1);
  return entry;
}

// Whether p lies anywhere inside t's inventory, at any depth, in sight or not.
bool Contains(const has::Thing* t, const has::Thing* p, std::vector<const has::Thing*>& seen) {
  if (std::find(seen.begin(), seen.end(), t) != seen.end()) return false;
  seen.push_back(t);
  has::Inventory& inv = has::FindInventory(t);
  if (!inv.Found()) return false;
  for (const auto& list : {inv.Everything(), inv.Disabled()}) {
    for (const has::ThingPtr& item : list) {
      if (item.get() == p || Contains(item.get(), p, seen)) return true;
    }
  }
  return false;
}

// True when t is p or one of p's containers, or when one of the things t holds is.
// It stops a thing being put into itself or into its own contents.
//
// A store item may sit in several containers while only its last one is its place,
// so following places upwards misses some loops (a gem in two bags, a cup in the
// first bag, and the cup put into the gem). Copying a loop would never end, so t is
// also searched all the way down for p.
bool IsParent(const has::Thing* p, const has::Thing* t) {
  std::vector<const has::Thing*> chain;
  for (const has::Thing* c = p; c != nullptr;) {
    if (std::find(chain.begin(), chain.end(), c) != chain.end()) break;
    chain.push_back(c);
    has::Inventory* where = has::FindLocate(c).Where();
    c = where != nullptr ? where->Parent() : nullptr;
  }
  auto in_chain = [&](const has::Thing* x) {
    return std::find(chain.begin(), chain.end(), x) != chain.end();
  };
  if (in_chain(t)) return true;
  has::Inventory& inv = has::FindInventory(t);
  if (!inv.Found()) return false;
  for (const has::ThingPtr& item : inv.Everything()) {
    if (in_chain(item.get())) return true;
  }
  std::vector<const has::Thing*> seen;
  return Contains(t, p, seen);
}

// Puts a fresh copy of item into the location inventory where (whose lock the caller
// holds). A hidden copy stays out of sight until its reset; a visible one starts its
// timed actions.
void PlaceCopy(const has::ThingPtr& item, has::Inventory& where, bool hidden) {
  has::ThingPtr copy = item->DeepCopy();
  where.Add(copy);
  copy->SetOrigins();
  copy->LoadHooks();
  if (hidden) {
    has::FindReset(copy).Resume();
  } else {
    where.Enable(copy);
    has::FindAction(copy).Action();
  }
}

// The references of a map in ascending order. The passes walk them in this order so
// that the log, and which of two conflicting placements wins, is the same on every
// run.
std::vector<std::pair<const std::string, TaggedThing>*> Sorted(TaggedMap& m) {
  std::vector<std::pair<const std::string, TaggedThing>*> out;
  out.reserve(m.size());
  for (auto& e : m) out.push_back(&e);
  std::sort(out.begin(), out.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  return out;
}

// A zone while it is being built.
class Building {
 public:
  Building(std::string ref, std::string name) : ref_(std::move(ref)), name_(std::move(name)) {}

  const std::string& Ref() const { return ref_; }
  const std::string& Name() const { return name_; }
  TaggedMap& Locations() { return locations_; }
  // Whether any record made it into the zone (as a location or an item).
  bool Empty() const { return locations_.empty() && !had_store_; }

  // Builds a thing from each record; numbers count the records after the header.
  void AddRecords(std::span<Record> records) {
    for (size_t i = 0; i < records.size(); ++i) AddRecord(static_cast<int>(i), records[i]);
  }

  // Links and places everything, then drops the store.
  void Assemble() {
    store_order_ = Sorted(store_);
    location_order_ = Sorted(locations_);
    LinkupStoreInventory();
    LinkupStoreLocation();
    CheckExitsHaveInventory();
    LinkupExits();
    LinkupInventory();
    LinkupLocation();
    CloseStore();
    location_order_.clear();
  }

  // Frees every location: the zone is being replaced by a later one with its
  // reference.
  void FreeLocations() {
    for (auto& [ref, tagged] : locations_) tagged.thing->Free();
    locations_.clear();
  }

  // A new location under ref that has no record.
  void AddLocation(const std::string& ref, has::ThingPtr thing) {
    locations_[ref] = TaggedThing{std::move(thing), {}};
  }

 private:
  void AddRecord(int recno, Record& record) {
    auto ref_field = record.find("REF");
    std::string ref;
    if (ref_field != record.end()) ref = decode::Keyword(ref_field->second);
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
    if (has::FindExits(thing).Found()) {
      auto it = locations_.find(ref);
      if (it != locations_.end()) {
        VLOG("[Record {}] Warning: overwriting duplicate location reference {}", recno, ref);
        // The replaced location never reaches the world (nor, if it has a Start, the
        // places players may enter).
        it->second.thing->Free();
      }
      locations_[ref] = TaggedThing{std::move(thing), std::move(record)};
    } else {
      auto it = store_.find(ref);
      if (it != store_.end()) {
        VLOG("[Record {}] Warning: overwriting duplicate reference {}", recno, ref);
        // The replaced item never reaches the world.
        it->second.thing->Free();
      }
      // Store items are only templates: they do not count as live things.
      thing->NotUnique();
      store_[ref] = TaggedThing{std::move(thing), std::move(record)};
      had_store_ = true;
    }
  }

  // Store items put inside store items: the items themselves, so that every copy of
  // a container carries copies of its contents.
  void LinkupStoreInventory() {
    VLOG("  Linking temporary store inventories");
    for (auto* entry : store_order_) {
      const has::ThingPtr& s = entry->second.thing;
      for (const std::string& t : decode::KeywordList(Field(entry->second.record, "INVENTORY"))) {
        auto item = store_.find(t);
        if (item == store_.end()) {
          if (locations_.count(t) == 0) {
            VLOG("Invalid Inventory reference: ref not found {}", t);
          }
          continue;
        }
        const has::ThingPtr& target = item->second.thing;
        if (IsParent(s.get(), target.get())) {
          VLOG("Recursive Inventory reference: cannot put {} into {}", t, entry->first);
          continue;
        }
        has::Inventory* inv = InventoryOf(s);
        if (inv == nullptr) continue;  // an INVENTORY field always gives one
        Locked lock(inv);
        inv->Add(target);
        inv->Enable(target);
      }
    }
  }

  // Store items that name a store container in their Location: put into it.
  void LinkupStoreLocation() {
    VLOG("  Linking temporary store locations");
    for (auto* entry : store_order_) {
      const has::ThingPtr& s = entry->second.thing;
      for (const std::string& t : decode::KeywordList(Field(entry->second.record, "LOCATION"))) {
        auto container = store_.find(t);
        if (container == store_.end()) {
          bool hidden;
          if (locations_.count(std::string(StripHidden(t, &hidden))) == 0) {
            VLOG("Invalid Location reference, ref not found {}", t);
          }
          continue;
        }
        const has::ThingPtr& target = container->second.thing;
        if (IsParent(target.get(), s.get())) {
          VLOG("Recursive Location reference: cannot put {} into {}", entry->first, t);
          continue;
        }
        has::Inventory* inv = InventoryOf(target);
        if (inv == nullptr) {
          target->Add(attr::NewInventory());
          inv = InventoryOf(target);
        }
        Locked lock(inv);
        inv->Add(s);
        inv->Enable(s);
      }
    }
  }

  // Exits lead to inventories, so every location gets one.
  void CheckExitsHaveInventory() {
    VLOG("  Checking exits");
    for (auto* entry : location_order_) {
      const has::ThingPtr& l = entry->second.thing;
      if (InventoryOf(l) == nullptr) l->Add(attr::NewInventory());
    }
  }

  void LinkupExits() {
    VLOG("  Linking exits");
    for (auto* entry : location_order_) {
      has::Exits& exits = has::FindExits(entry->second.thing);
      for (const auto& [direction, target] :
           decode::PairList(Field(entry->second.record, "EXITS"))) {
        if (direction.empty()) continue;
        std::optional<uint8_t> dir = exits.NormalizeDirection(direction);
        if (!dir) {
          VLOG("Location {}: invalid direction ignored {}", entry->first, direction);
          continue;
        }
        auto to = locations_.find(target);
        if (to == locations_.end()) {
          VLOG("Location {}: cannot link {} exit to missing ref {}", entry->first,
               exits.ToName(*dir), target);
          continue;
        }
        exits.Link(*dir, InventoryOf(to->second.thing));
      }
    }
  }

  // Copies of store items into the locations that list them.
  void LinkupInventory() {
    VLOG("  Copying (Inventory)");
    for (auto* entry : location_order_) {
      has::Inventory* inv = InventoryOf(entry->second.thing);
      Locked lock(inv);
      for (const std::string& e : decode::KeywordList(Field(entry->second.record, "INVENTORY"))) {
        bool hidden;
        std::string ref(StripHidden(e, &hidden));
        auto item = store_.find(ref);
        if (item == store_.end()) {
          VLOG("Invalid Inventory reference: ref not found {}", ref);
          continue;
        }
        PlaceCopy(item->second.thing, *inv, hidden);
      }
    }
  }

  // Copies of store items into the locations their Location names.
  void LinkupLocation() {
    VLOG("  Copying (Location)");
    for (auto* entry : store_order_) {
      for (const std::string& e : decode::KeywordList(Field(entry->second.record, "LOCATION"))) {
        bool hidden;
        std::string ref(StripHidden(e, &hidden));
        auto l = locations_.find(ref);
        if (l == locations_.end()) {
          // A store container was taken care of with the store.
          if (store_.count(ref) == 0) VLOG("Invalid Inventory reference: ref not found {}", ref);
          continue;
        }
        has::Inventory* inv = InventoryOf(l->second.thing);
        Locked lock(inv);
        PlaceCopy(entry->second.thing, *inv, hidden);
      }
    }
  }

  // Only the copies stay in the world.
  void CloseStore() {
    VLOG("  Closing down temporary store");
    for (auto* entry : store_order_) {
      entry->second.record.clear();
      entry->second.thing->Free();
    }
    store_order_.clear();
    store_.clear();
  }

  std::string ref_;
  std::string name_;
  TaggedMap locations_;
  TaggedMap store_;
  bool had_store_ = false;
  // The maps in reference order, while Assemble runs.
  std::vector<std::pair<const std::string, TaggedThing>*> store_order_;
  std::vector<std::pair<const std::string, TaggedThing>*> location_order_;
};

// Zones by their registered reference, while Load runs.
using BuildingMap = std::unordered_map<std::string, Building>;

// The zone files, in ascending order of file name.
std::vector<fs::path> ZoneFiles() {
  fs::path dir = fs::path(config::Server.DataDir) / "zones";
  VLOG("Searching for zones matching: {}", (dir / "*.vsk").string());
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    // "*" matches any run of characters, a leading dot or none at all included, so
    // ".vsk" and ".old.vsk" are zone files too.
    if (!p.filename().string().ends_with(".vsk")) continue;
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    files.push_back(p);
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return files;
}

// Reads, builds and assembles the zone of one file. The zone is empty when the file
// cannot be read, is disabled or holds no records.
Building LoadZone(const fs::path& path, size_t registered) {
  const std::string file = path.filename().string();
  Building empty(fmt::format("ZONE_{}", registered), "Unknown");

  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    VLOG("Error loading {}: {}", file,
         fmt::format("open {}: {}", path.string(), std::strerror(errno)));
    return empty;
  }
  recordjar::Jar jar = recordjar::Read(in, "description");
  in.clear();
  in.close();
  if (in.fail()) {
    VLOG("Error closing {}: {}", file,
         fmt::format("close {}: {}", path.string(), std::strerror(errno)));
    return empty;
  }

  std::string ref = empty.Ref();
  std::string name = empty.Name();
  size_t first = 0;
  if (!jar.empty() && jar.front().count("ZONE") != 0) {
    const Record& header = jar.front();
    name = decode::String(Field(header, "ZONE"));
    if (header.count("REF") != 0) {
      // A header with an empty Ref keeps the numbered reference: an empty one could
      // not be named by a zone link.
      std::string r = decode::Keyword(Field(header, "REF"));
      if (!r.empty()) ref = std::move(r);
    }
    if (header.count("DISABLED") != 0 && decode::Boolean(Field(header, "DISABLED"))) {
      VLOG("Disabled {}: {} ({})", file, name, ref);
      return empty;
    }
    first = 1;
  }
  if (jar.size() == first) {
    VLOG("Ignoring empty zone: {}", file);
    return empty;
  }

  VLOG("Loading {}: {} ({})", file, name, ref);
  std::span<Record> records(jar.data() + first, jar.size() - first);
  PreProcessor(records);
  Building zone(ref, name);
  zone.AddRecords(records);
  zone.Assemble();
  VLOG("Loaded {}: {} ({})", file, name, ref);
  return zone;
}

// A single dark location to stand in when there is no world.
Building CreateVoid(size_t registered) {
  Building zone(fmt::format("ZONE_{}", registered), "Unknown");
  std::vector<has::VetoPtr> vetoes = {
      attr::NewVeto("EXAMINE", "You try to examine the void but there is nothing to examine.")};
  has::ThingPtr narrative = attr::NewThing(attr::NewNarrative(), attr::NewName("the void"),
                                           attr::NewAlias({"VOID"}), attr::NewVetoes(vetoes));
  has::ThingPtr location = attr::NewThing(
      attr::NewStart(), attr::NewName("The Void"),
      attr::NewDescription(
          "You are in a dark void. Around you nothing. No stars, no light, no heat and no sound."),
      attr::NewInventory({narrative}));
  zone.AddLocation("VOID", std::move(location));
  return zone;
}

// Zone links: one-way exits to locations of other zones.
void LinkupZones(BuildingMap& zones) {
  VLOG("  Linking zones");
  std::vector<std::pair<const std::string, Building>*> order;
  for (auto& z : zones) order.push_back(&z);
  std::sort(order.begin(), order.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  for (auto* z : order) {
    for (auto* entry : Sorted(z->second.Locations())) {
      const Record& record = entry->second.record;
      if (record.count("ZONELINKS") == 0) continue;
      const has::ThingPtr& l = entry->second.thing;
      has::Inventory* from = InventoryOf(l);
      for (const auto& [direction, link] : decode::PairList(Field(record, "ZONELINKS"))) {
        if (link.empty()) continue;
        std::optional<uint8_t> dir;
        {
          Locked lock(from);
          dir = has::FindExits(l).NormalizeDirection(direction);
        }
        if (!dir) {
          VLOG("Cannot zonelink from zone: {} ref: {}, invalid direction: {}", z->first,
               entry->first, direction);
          continue;
        }
        for (const auto& [zone_ref, location_ref] : decode::PairList(link)) {
          if (location_ref.empty()) continue;
          has::Inventory* to = nullptr;
          if (auto zone = zones.find(zone_ref); zone != zones.end()) {
            auto& locations = zone->second.Locations();
            if (auto target = locations.find(location_ref); target != locations.end()) {
              to = InventoryOf(target->second.thing);
            }
          }
          if (to == nullptr) {
            VLOG("Cannot zonelink {} {} ({}), destination not found: {}:{} ", z->first,
                 entry->first, direction, zone_ref, location_ref);
            continue;
          }
          Locked lock(from, to);
          has::FindExits(l).Link(*dir, to);
        }
      }
    }
  }
}

// The records are no longer needed once everything is linked: what stays is the
// zones with their locations.
void DetagLocations(BuildingMap& zones, ZoneMap& out) {
  VLOG("  Detagging locations");
  for (auto& [key, building] : zones) {
    Zone zone{building.Ref(), building.Name(), {}};
    zone.locations.reserve(building.Locations().size());
    for (auto& [ref, tagged] : building.Locations()) {
      tagged.record.clear();
      zone.locations.emplace(ref, std::move(tagged.thing));
    }
    out[key] = std::move(zone);
  }
  zones.clear();
}

// Each door gets its twin on the far side of the exit it blocks.
void CheckDoorsHaveOtherSide(ZoneMap& zones) {
  VLOG("  Checking other side");
  for (auto& [key, zone] : zones) {
    for (auto& [ref, location] : zone.locations) {
      has::Inventory* here = InventoryOf(location);
      if (here == nullptr) continue;
      Locked lock(here);
      for (const has::ThingPtr& item : here->Everything()) {
        has::Door& door = has::FindDoor(item);
        if (!door.Found()) continue;
        has::Inventory* there = has::FindExits(location).LeadsTo(door.Direction());
        // Without an exit the door says itself why it has no other side.
        Locked far(there == here ? nullptr : there);
        door.OtherSide();
      }
    }
  }
}

}  // namespace

void Load() {
  VLOG("Loading zones");
  BuildingMap building;
  for (const fs::path& path : ZoneFiles()) {
    Building zone = LoadZone(path, building.size());
    if (zone.Empty()) continue;
    std::string ref = zone.Ref();
    // The earlier zone's things would otherwise linger unreachable, and its start
    // locations would still receive players.
    if (auto old = building.find(ref); old != building.end()) old->second.FreeLocations();
    building.insert_or_assign(std::move(ref), std::move(zone));
  }
  if (building.empty()) building.emplace("VOID", CreateVoid(building.size()));
  LinkupZones(building);
  ZoneMap& zones = Registered();
  DetagLocations(building, zones);
  CheckDoorsHaveOtherSide(zones);
  VLOG("Finished loading {} zones.", zones.size());
}

const ZoneMap& Zones() { return Registered(); }

void UnloadForTesting() {
  ZoneMap& zones = Registered();
  for (auto& [key, zone] : zones) {
    for (auto& [ref, location] : zone.locations) location->Free();
  }
  zones.clear();
}

}  // namespace veskar::zones
