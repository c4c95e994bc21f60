// Junking: what JUNK does to a thing, for the commands that take things out of the
// world (JUNK itself, and those that junk on a player's behalf).
//
// Thread safety: as every handler's code, these run inside a command and touch only
// the inventories its current run holds (see cmd/state.h).
#pragma once

#include "cmd/state.h"
#include "has/thing.h"

namespace veskar::cmd {

// Asks for the lock of the origin of t and of everything in its inventory (enabled,
// then disabled), recursively. Returns true when that added a lock request: the
// caller then returns at once and the command runs again with the origins held.
bool LockOrigins(State& s, const has::ThingPtr& t);

// Whether something inside t (its enabled contents, recursively; disabled things are
// not examined) refuses to be junked by actor.
bool Vetoed(const has::ThingPtr& actor, const has::ThingPtr& t);

// Whether disposing t would lose a unique thing for good: t (a container without a
// reset of its own, freed by disposing) is the origin of a unique thing that disposing
// would send back into it, or of one lying elsewhere in the world (taken out of it),
// which would then have nowhere to go back to. The caller holds the locks Dispose
// needs.
bool Strands(const has::ThingPtr& t);

// Whether a unique thing lying outside t (neither t nor anything in it) names t or
// something in t as its origin: taking t out of the world would take that thing's
// way back with it.
bool ClaimedFromOutside(const has::ThingPtr& t);

// Takes t and everything in it out of play: its timers stop and its body lets go of
// what it uses; a unique thing goes back to its origin, disabled, with its reset
// arranged, and a spawned copy (or a thing with no origin) is freed. The caller holds
// the locks of t's inventory and of every origin (LockOrigins).
void Dispose(const has::ThingPtr& t);

}  // namespace veskar::cmd
