#include "zones/internal/linking.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "attr/lock_set.h"
#include "has/kinds.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "text/text.h"
#include "zones/internal/place.h"

namespace veskar::zones::internal {

namespace decode = recordjar::decode;

void LinkupZones(BuildingMap& zones) {
  VLOG("  Linking zones");
  std::vector<std::pair<const std::string, Building>*> order;
  for (auto& z : zones) order.push_back(&z);
  std::sort(order.begin(), order.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  for (auto* z : order) {
    AtFile(z->second.File());
    for (TaggedEntry* entry : Sorted(z->second.Locations())) {
      const recordjar::Record& record = entry->second.record;
      if (record.count("ZONELINKS") == 0) continue;
      AtRecord(entry->first);
      const has::ThingPtr& l = entry->second.thing;
      has::Inventory* from = InventoryOf(l);
      for (const auto& [direction, link] : decode::PairList(Field(record, "ZONELINKS"))) {
        if (link.empty()) continue;
        std::optional<uint8_t> dir;
        {
          attr::LockSet lock{from};
          dir = has::FindExits(l).NormalizeDirection(direction);
        }
        if (!dir) {
          VLOG("Cannot zonelink from zone: {} ref: {}, invalid direction: {}",
               text::QuoteIfUnsafe(z->first), text::QuoteIfUnsafe(entry->first),
               text::QuoteIfUnsafe(direction));
          continue;
        }
        std::map<std::string, std::string> targets = decode::PairList(link);
        if (std::none_of(targets.begin(), targets.end(),
                         [](const auto& t) { return !t.second.empty(); })) {
          // "D→BADFORMAT" names no location: the link would otherwise vanish unseen.
          VLOG("Cannot zonelink {} {} ({}), no zone:location in link: {}",
               text::QuoteIfUnsafe(z->first), text::QuoteIfUnsafe(entry->first),
               text::QuoteIfUnsafe(direction), text::QuoteIfUnsafe(link));
          continue;
        }
        for (const auto& [zone_ref, location_ref] : targets) {
          if (location_ref.empty()) continue;
          has::Inventory* to = nullptr;
          if (auto zone = zones.find(zone_ref); zone != zones.end()) {
            auto& locations = zone->second.Locations();
            if (auto target = locations.find(location_ref); target != locations.end()) {
              to = InventoryOf(target->second.thing);
            }
          }
          if (to == nullptr) {
            VLOG("Cannot zonelink {} {} ({}), destination not found: {}:{} ",
                 text::QuoteIfUnsafe(z->first), text::QuoteIfUnsafe(entry->first),
                 text::QuoteIfUnsafe(direction), text::QuoteIfUnsafe(zone_ref),
                 text::QuoteIfUnsafe(location_ref));
            continue;
          }
          // A link back into the same location takes its lock once.
          attr::LockSet lock{from, to};
          has::FindExits(l).Link(*dir, to);
        }
      }
    }
  }
}

void CheckDoorsHaveOtherSide(ZoneMap& zones) {
  VLOG("  Checking other side");
  // A door and the inventory its exit leads to (null for none).
  struct Pending {
    has::ThingPtr door;
    has::Inventory* there;
  };
  std::vector<Pending> doors;
  for (auto& [key, zone] : zones) {
    AtFile(zone.file);
    for (auto& [ref, location] : zone.locations) {
      AtRecord(ref);
      has::Inventory* here = InventoryOf(location);
      if (here == nullptr) continue;
      doors.clear();
      {
        attr::LockSet lock{here};
        for (const has::ThingPtr& item : here->Everything()) {
          has::Door& door = has::FindDoor(item);
          if (!door.Found()) continue;
          doors.push_back({item, has::FindExits(location).LeadsTo(door.Direction())});
        }
      }
      for (const Pending& p : doors) {
        if (p.there == here) {
          // Its twin would stand in the same room and block the way back.
          VLOG("Location {}: door {} leads back into its own location, no other side made",
               text::QuoteIfUnsafe(ref), text::Quote(has::FindName(p.door).Name("'door'")));
          continue;
        }
        // Without an exit the door says itself why it has no other side.
        attr::LockSet lock{here, p.there};
        has::FindDoor(p.door).OtherSide();
      }
    }
  }
}

}  // namespace veskar::zones::internal
