// Building one zone from its records: every record becomes a thing; those with
// exits are the zone's locations, the others items of a temporary store from which
// copies are placed into locations. The passes that link the store, the exits and
// the copies run in a fixed order (Assemble), after which only the locations and
// what was placed in them remain.
//
// Thread safety: a Building belongs to the loading thread. Its passes take the
// inventory locks around every change (through attr::LockSet), so they keep the
// order every command keeps.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "has/thing.h"
#include "recordjar/recordjar.h"

namespace veskar::zones::internal {

// A thing together with the record it was built from: the linking passes read the
// record's raw fields.
struct TaggedThing {
  has::ThingPtr thing;
  recordjar::Record record;
};

using TaggedMap = std::unordered_map<std::string, TaggedThing>;
using TaggedEntry = std::pair<const std::string, TaggedThing>;

// The raw value of a field, empty when the record lacks it.
std::string_view Field(const recordjar::Record& r, const std::string& name);

// The thing's inventory, or null when it has none.
has::Inventory* InventoryOf(const has::ThingPtr& t);

// The entries of a map in ascending order of reference. The passes walk them in this
// order so that the log, and which of two conflicting placements wins, is the same on
// every run.
std::vector<TaggedEntry*> Sorted(TaggedMap& m);

// Whether putting t into p would put a thing into itself: t is p, or p lies
// anywhere inside t, at any depth, in sight or not. Takes time in proportion to what
// t holds, whatever the depth.
bool IsParent(const has::Thing* p, const has::Thing* t);

// A zone while it is being built.
class Building {
 public:
  Building(std::string ref, std::string name) : ref_(std::move(ref)), name_(std::move(name)) {}

  // The zone's reference and name.
  const std::string& Ref() const { return ref_; }
  const std::string& Name() const { return name_; }
  // The base name of the zone's file (empty for none), which the load's place names.
  const std::string& File() const { return file_; }
  void SetFile(std::string file) { file_ = std::move(file); }
  // The files of the earlier zones with this reference that this one replaced.
  std::vector<std::string>& Replaced() { return replaced_; }
  // The locations by reference, with their records until they are detagged.
  TaggedMap& Locations() { return locations_; }
  // Whether any record made it into the zone (as a location or an item).
  bool Empty() const { return locations_.empty() && !had_store_; }

  // Builds a thing from each record; numbers count the records after the header.
  void AddRecords(std::span<recordjar::Record> records);

  // Links and places everything, then drops the store.
  void Assemble();

  // Frees every location, each under its inventory lock: the zone is being replaced
  // by a later one with its reference, and what was placed in it may already have
  // timers running.
  void FreeLocations();

  // A new location under ref that has no record.
  void AddLocation(const std::string& ref, has::ThingPtr thing);

 private:
  void AddRecord(int recno, recordjar::Record& record);
  // Puts the store item item itself into the store item container's inventory
  // (made when missing).
  void PutInto(const has::ThingPtr& container, const has::ThingPtr& item);

  void LinkupStoreInventory();
  void LinkupStoreLocation();
  void CheckExitsHaveInventory();
  void LinkupExits();
  void LinkupInventory();
  void LinkupLocation();
  void CloseStore();

  // Hashes a (container, item) pair of store items.
  struct PairHash {
    size_t operator()(const std::pair<const has::Thing*, const has::Thing*>& p) const noexcept {
      return std::hash<const has::Thing*>()(p.first) * 31 +
             std::hash<const has::Thing*>()(p.second);
    }
  };

  std::string ref_;
  std::string name_;
  std::string file_;
  std::vector<std::string> replaced_;
  TaggedMap locations_;
  TaggedMap store_;
  bool had_store_ = false;
  // The maps in reference order, while Assemble runs.
  std::vector<TaggedEntry*> store_order_;
  std::vector<TaggedEntry*> location_order_;
  // The store items that store containers' Inventory lists put into them, as
  // (container, item): an item whose own Location names the container too is
  // already there, and a thing is in one list once.
  std::unordered_set<std::pair<const has::Thing*, const has::Thing*>, PairHash> listed_;
};

// Zones by their registered reference, while Load runs.
using BuildingMap = std::unordered_map<std::string, Building>;

}  // namespace veskar::zones::internal
