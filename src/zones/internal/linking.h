// The passes that join zones once every zone is built: zone links (one-way exits
// into other zones) and door pairing (each door's twin on the far side of its exit).
//
// Thread safety: run on the loading thread. Every change is made under the locks of
// the inventories it touches, taken together through attr::LockSet in ascending lock
// ID, as commands take them.
#pragma once

#include "zones/internal/building.h"
#include "zones/loader.h"

namespace veskar::zones::internal {

// Links the exits named by the ZONELINKS field of every location of every zone to
// locations of the registered zones; targets that do not exist and bad directions
// are logged and left out.
void LinkupZones(BuildingMap& zones);

// Gives each door found in a location its twin on the far side of the exit it
// blocks. A door whose exit leads nowhere says so itself; one whose exit leads back
// into its own location gets no twin, with a warning.
void CheckDoorsHaveOtherSide(ZoneMap& zones);

}  // namespace veskar::zones::internal
