// Loading the zone files and linking them into one world. The steps live in
// internal/: reading zone files (zone_file), building a zone from its records
// (building) and joining the zones (linking).

#include "zones/loader.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "attr/alias.h"
#include "attr/description.h"
#include "attr/inventory.h"
#include "attr/lock_set.h"
#include "attr/name.h"
#include "attr/narrative.h"
#include "attr/start.h"
#include "attr/thing.h"
#include "attr/vetoes.h"
#include "log/log.h"
#include "text/text.h"
#include "zones/internal/building.h"
#include "zones/internal/linking.h"
#include "zones/internal/place.h"
#include "zones/internal/zone_file.h"
#include "zones/preprocessor.h"

namespace veskar::zones {
namespace {

namespace fs = std::filesystem;
using internal::Building;
using internal::BuildingMap;

// The world as Load leaves it.
ZoneMap& Registered() {
  static ZoneMap* zones = new ZoneMap;
  return *zones;
}

// Reads, builds and assembles the zone of one file. The zone is empty when the file
// cannot be read, is disabled or holds no records.
Building LoadZone(const fs::path& path, size_t registered) {
  internal::AtFile(path.filename().string());
  std::optional<internal::ZoneFile> file = internal::ReadZoneFile(path, registered);
  if (!file) return Building(fmt::format("ZONE_{}", registered), "Unknown");
  VLOG("Loading {}: {} ({})", text::QuoteIfUnsafe(file->file), text::QuoteIfUnsafe(file->name),
       text::QuoteIfUnsafe(file->ref));
  PreProcessor(file->records);
  Building zone(file->ref, file->name);
  zone.SetFile(file->file);
  zone.AddRecords(file->records);
  zone.Assemble();
  VLOG("Loaded {}: {} ({})", text::QuoteIfUnsafe(file->file), text::QuoteIfUnsafe(file->name),
       text::QuoteIfUnsafe(file->ref));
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

// The records are no longer needed once everything is linked: what stays is the
// zones with their locations.
void DetagLocations(BuildingMap& zones, ZoneMap& out) {
  VLOG("  Detagging locations");
  for (auto& [key, building] : zones) {
    Zone zone{building.Ref(), building.Name(), {}, building.File(), std::move(building.Replaced())};
    zone.locations.reserve(building.Locations().size());
    for (auto& [ref, tagged] : building.Locations()) {
      tagged.record.clear();
      zone.locations.emplace(ref, std::move(tagged.thing));
    }
    out[key] = std::move(zone);
  }
  zones.clear();
}

}  // namespace

void Load() {
  internal::AtFile("");
  VLOG("Loading zones");
  BuildingMap building;
  for (const fs::path& path : internal::ZoneFiles()) {
    Building zone = LoadZone(path, building.size());
    if (zone.Empty()) continue;
    std::string ref = zone.Ref();
    // The earlier zone's things would otherwise linger unreachable, and its start
    // locations would still receive players.
    if (auto old = building.find(ref); old != building.end()) {
      zone.Replaced() = std::move(old->second.Replaced());
      zone.Replaced().push_back(old->second.File());
      old->second.FreeLocations();
    }
    building.insert_or_assign(std::move(ref), std::move(zone));
  }
  if (building.empty()) building.emplace("VOID", CreateVoid(building.size()));
  internal::LinkupZones(building);
  ZoneMap& zones = Registered();
  DetagLocations(building, zones);
  internal::CheckDoorsHaveOtherSide(zones);
  internal::AtFile("");
  VLOG("Finished loading {} zones.", zones.size());
}

const ZoneMap& Zones() { return Registered(); }

void UnloadForTesting() {
  ZoneMap& zones = Registered();
  for (auto& [key, zone] : zones) {
    for (auto& [ref, location] : zone.locations) {
      attr::LockSet lock{&has::FindInventory(location)};
      location->Free();
    }
  }
  zones.clear();
}

bool IsProgress(std::string_view message) {
  // The lines of a zone's start and end name the file and the zone ("Loading a.vsk:
  // Name (REF)"); "Loading zones" opens the whole load.
  static constexpr std::string_view kZoneLines[] = {"Loading ", "Loaded ", "Disabled "};
  static constexpr std::string_view kLines[] = {
      "Loading zones",
      "  Pre-processing",
      "  Linking temporary store inventories",
      "  Linking temporary store locations",
      "  Checking exits",
      "  Linking exits",
      "  Copying (Inventory)",
      "  Copying (Location)",
      "  Closing down temporary store",
      "  Linking zones",
      "  Detagging locations",
      "  Checking other side",
  };
  for (std::string_view line : kLines) {
    if (message == line) return true;
  }
  for (std::string_view start : kZoneLines) {
    if (message.starts_with(start) && message.find(": ") != std::string_view::npos &&
        message.ends_with(")")) {
      return true;
    }
  }
  return message.starts_with("Searching for zones matching: ") ||
         (message.starts_with("Finished loading ") && message.ends_with(" zones."));
}

}  // namespace veskar::zones
