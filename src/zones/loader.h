// The zone loader: builds the world from the zone files at start-up. Every ".vsk"
// file in the folder "zones" of the data directory is one zone, read in file name
// order. Records that give a thing exits become the zone's locations; the others are
// items held in a temporary store, from which copies are placed into locations (and
// containers). Exits are linked within a zone, zone links join the zones, and doors
// get their far sides. When no zone loads at all, a single location, the void, is
// made so that players always have somewhere to stand.
//
// Nothing here is fatal: every problem (a file that cannot be read, a bad reference,
// direction or loop) is one log line, and the offending link, record or zone is left
// out while the rest loads.
//
// Thread safety: Load runs once on the start-up thread before the world is shared;
// it still takes the inventory locks around every change, through attr::LockSet in
// ascending lock ID as commands do. Zones is read-only once
// Load has returned and may then be read from any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "has/thing.h"

namespace veskar::zones {

// One loaded zone.
struct Zone {
  // The zone's reference (its header's Ref, or "ZONE_" and a number), which zone
  // links name.
  std::string ref;
  // The zone's name from its header, or "Unknown".
  std::string name;
  // The zone's locations by their references.
  std::unordered_map<std::string, has::ThingPtr> locations;
  // The base name of the file the zone was read from; empty for the void.
  std::string file;
  // The base names of the earlier files whose zones had the same reference and were
  // replaced by this one, in load order (a world that loses them is likely broken).
  std::vector<std::string> replaced;
};

// Every registered zone by its reference.
using ZoneMap = std::unordered_map<std::string, Zone>;

// Loads every zone file found under config::Server.DataDir and links the world, or
// makes the void when no zone loads. Call once, after the configuration has been read
// and attr::Init has registered the attribute fields, before any connection is
// accepted.
void Load();

// The zones registered by Load (the void's under "VOID"). Empty before Load.
const ZoneMap& Zones();

// Where Load stands while it logs a line: the base name of the zone file being read
// or linked, and the reference of the record in hand. Either is empty when there is
// none (while the folder is searched, in a zone's own lines, between the passes).
// Both are empty outside Load.
struct Place {
  std::string file;
  std::string ref;
};

// The place of the load running on the calling thread, for a log sink that says where
// each line comes from (a sink runs on the thread that logs).
const Place& CurrentPlace();

// Frees every location of every zone (and so everything placed in them) and forgets
// the zones, so that a test or benchmark can load again. Not for the server.
void UnloadForTesting();

// Whether message (a log line without its time stamp and line feed) is one of the
// progress lines Load writes rather than a warning.
bool IsProgress(std::string_view message);

}  // namespace veskar::zones
