// The list of players who are in the game, in the order they entered it.
//
// Thread safety: every operation takes the list's own lock for its whole duration and
// takes no other lock inside it except a player's attribute lock while reading a
// name, so the list lock is always the innermost.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "has/thing.h"

namespace veskar::stats {

// Appends the player to the list.
void Add(const has::ThingPtr& player);
// Removes the first entry that is player. When the list is then empty (whether or not
// anything was removed) its storage is reclaimed and the reclaim is logged.
void Remove(const has::ThingPtr& player);
// Whether the player is in the list.
bool Find(const has::ThingPtr& player);
// The names of every listed player but omit, in list order ("Someone" for a player
// without a name).
std::vector<std::string> List(const has::ThingPtr& omit);
// A copy of the list, in list order: the players in the game at the moment of the
// call (one may leave at any time after it).
std::vector<has::ThingPtr> Snapshot();
// The number of listed players.
size_t Len();

// The number of things in existence, for the statistics.
uint64_t ThingsInExistence();

}  // namespace veskar::stats
