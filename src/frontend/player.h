// Building a player's thing: a new character at account creation, and a returning
// one rebuilt from the records of its player file at login.
//
// Thread safety: the things built here are not yet in the world; each call works
// only on its own things.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "attr/player.h"
#include "has/thing.h"
#include "has/writer.h"
#include "recordjar/recordjar.h"

namespace veskar::frontend {

// The description every new character starts with.
inline constexpr std::string_view kNewPlayerDescription = "This is an adventurer, just like you!";

// The Player attribute of a player whose output is output: brief prompt, this account.
has::AttributePtr NewPlayerAttribute(std::weak_ptr<has::Writer> output, attr::Account account);

// A new character: the name, the aliases name and PLAYER, the gender ("MALE" or
// "FEMALE"), the standard description, an empty inventory, the starting health, the
// default body and then player (the Player attribute), in that order.
has::ThingPtr NewPlayerThing(std::string_view name, std::string_view gender,
                             has::AttributePtr player);

// Rebuilds a player from the records of its file after the account record (the first
// being the player): each record becomes a temporary thing, the Inventory fields put
// them into one another ("!" for a disabled thing; entries naming no record are
// skipped, as are entries that would put a thing in two places or inside itself),
// and the player is deep-copied out with fresh UIDs, its origins set and its load
// hooks run. The copy gains the alias PLAYER, the starting health and the default
// body when it lacks them. records must not be empty.
has::ThingPtr AssemblePlayer(std::span<const recordjar::Record> records);

// Gives t the alias PLAYER (keeping its other aliases and qualifiers), the starting
// health and the default body, each only when it lacks them.
void CompletePlayer(has::Thing& t);

}  // namespace veskar::frontend
