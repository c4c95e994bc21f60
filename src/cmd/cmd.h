// The command processor's entry points: every action in the world, typed by a player
// or fired by a timed event, is a line run through Parse or Script.
//
// A command word selects a handler from the registry (cmd/registry.h); the pipeline
// that runs it is State (cmd/state.h); the matcher that turns words into things is
// cmd/matcher.h. Words that begin with "$" are scripted commands only the program may
// issue, those that begin with "#" administrator commands, "/PROMPT" a client setting.
//
// Thread safety: Parse and Script run on the caller's task and may run on many tasks
// at once; they block only on inventory locks, which they always take in ascending
// lock ID and release before trying again, so they never deadlock. The caller must
// hold no inventory lock.
#pragma once

#include <string>
#include <string_view>

#include "has/thing.h"

namespace veskar::cmd {

// Runs one line typed by a player (actor). Returns when the command has run and its
// messages have been delivered. A $ word is refused with "Ehh?".
void Parse(const has::ThingPtr& actor, std::string_view input);

// Runs one line on behalf of the program for actor, with $ words accepted. Returns
// the command word of the line, upper-cased.
std::string Script(const has::ThingPtr& actor, std::string_view input);

// Start-up, after the attribute kinds and the message pool: installs Script as the
// event queue's script hook, so queued lines ("$CLEANUP #UID-7", "OPEN #UID-3") run
// as commands. The commands have registered themselves by then.
void Init();

}  // namespace veskar::cmd
