// The player file: one record jar per account in the directory "players" under the
// data directory, named by the account key. It holds the account record, then the
// player, then every collectable thing the player carries, depth first.
//
// A save never leaves a short or half-written file in place of a good one: the
// records go to a temporary file in the same directory, which is synced, renamed over
// the old file and then the directory is synced. On any failure the old file stays
// as it was and the temporary file is removed.
//
// Thread safety: the functions keep no state. Saving reads the player and what it
// carries, so the caller holds the lock of the player's outermost inventory (or the
// player is not yet in the world).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cmd/save.h"
#include "frontend/ordered_output.h"
#include "has/thing.h"
#include "log/log.h"
#include "recordjar/recordjar.h"

namespace veskar::frontend {

// DATADIR/players/<key><ext>, for example PlayerPath(key, ".vsk").
std::string PlayerPath(std::string_view key, std::string_view ext);

// Every record of the player file: account first, then the player and every
// collectable thing it carries, depth first (a thing's record right after its
// container's, enabled things before disabled ones), with every Inventory field
// pruned to the references that have a record here.
recordjar::Jar PlayerRecords(const recordjar::Record& account, const has::Thing& player);

// Drops from every record's Inventory field each reference (with or without its
// leading "!") that names no record of jar; the rest are written back as a keyword
// list.
void FixInventories(recordjar::Jar& jar);

// Where a safe replacement of a file failed.
enum class WriteStep {
  kCreate,  // the temporary file could not be created
  kMode,    // its mode could not be set to 0660
  kWrite,   // writing, syncing or closing it failed
  kRename,  // it could not be moved to its final name
};
struct WriteFailure {
  WriteStep step;
  std::string error;  // the system's reason
};

// Writes data to tmp, gives it the mode 0660 when set_mode, syncs and closes it,
// renames it to final and syncs their directory. Returns nullopt on success. On
// failure final is untouched and tmp removed.
std::optional<WriteFailure> ReplaceFile(const std::string& tmp, const std::string& final,
                                        std::string_view data, bool set_mode);

// A player file ready to be written: its account key and its bytes.
struct MarshalledPlayer {
  std::string key;
  std::string data;
};

// The first half of SavePlayer, under the player's locks: runs the save hooks and
// lays out the records. Logs and returns nullopt when the account key is invalid.
std::optional<MarshalledPlayer> MarshalPlayer(const recordjar::Record& account, has::Thing& player,
                                              const log::Conn* conn = nullptr);

// The second half of SavePlayer, with no lock held: writes m to
// DATADIR/players/<key>.tmp, renames it to <key>.vsk and logs as SavePlayer does.
bool WritePlayerFile(const MarshalledPlayer& m, const log::Conn* conn = nullptr);

// SavePlayer in its two halves: marshals the player now, under the caller's locks,
// and has the account's writer write the file after every earlier job of the
// account. output expects the returned ticket, which finishes with the write's
// outcome (false when the write's job throws); null (nothing written, the failure
// logged) when marshalling fails. An account has at most one such write waiting
// to start: a later save replaces its bytes and its ticket finishes with it.
std::shared_ptr<cmd::SaveTicket> SavePlayerLater(const recordjar::Record& account,
                                                 has::Thing& player, OrderedOutput& output,
                                                 const log::Conn* conn = nullptr);

// Saves the player's file: runs its save hooks, then writes the records of
// PlayerRecords to DATADIR/players/<key>.tmp and renames it to <key>.vsk, where key is
// the account record's "account" field. Logs each failure with its cause ("Error
// saving player: %s, %s" and the others) and a success as "Player saved: %s.vsk",
// through conn when given. Returns whether the file was saved.
bool SavePlayer(const recordjar::Record& account, has::Thing& player,
                const log::Conn* conn = nullptr);

// SavePlayer with the account record of the player's Player attribute.
bool SavePlayer(has::Thing& player, const log::Conn* conn = nullptr);

// The outcome of reading a player file.
enum class ReadStatus { kRead, kCannotOpen, kCannotClose };

// Reads DATADIR/players/<key>.vsk into *jar with "description" as the free-text field.
ReadStatus ReadPlayerFile(std::string_view key, recordjar::Jar* jar);

// The value of the field named name in any case, or null.
const std::string* FindField(const recordjar::Record& record, std::string_view name);

}  // namespace veskar::frontend
