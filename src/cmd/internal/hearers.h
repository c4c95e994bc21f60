// What the commands that speak to every player in the game (CHAT, $KINDLED) share:
// the players who hear, each with the location it is in now locked.
//
// Thread safety: called by handlers while their command's locks are settled.
#pragma once

#include <vector>

#include "cmd/state.h"
#include "has/places.h"
#include "has/thing.h"
#include "stats/players.h"

namespace veskar::cmd::internal {

// The players in the game for whom hears(player) is true, once the location of each
// is locked. A location not locked yet is asked for and false is returned: the
// command runs again with it (a hearer who moved meanwhile is asked for again). A
// player with no location is leaving the game and hears nothing.
template <class Hears>
bool LockHearers(State& s, Hears hears, std::vector<has::ThingPtr>* hearers) {
  bool asked = false;
  for (has::ThingPtr& t : stats::Snapshot()) {
    if (!hears(t)) continue;
    has::Inventory* where = has::FindLocate(t).Where();
    if (where == nullptr) continue;
    if (!s.CanLock(where)) {
      s.AddLock(where);
      asked = true;
      continue;
    }
    hearers->push_back(std::move(t));
  }
  return !asked;
}

}  // namespace veskar::cmd::internal
