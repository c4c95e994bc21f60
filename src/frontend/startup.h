// The front end's start-up chores that read the configuration: the administrators'
// account keys, the players' directory, and the temporary save files a stopped
// server left behind.
//
// Thread safety: start-up thread only, before any connection.
#pragma once

#include <string>
#include <vector>

namespace veskar::frontend {

// The account keys of the account IDs, as given in Debug.Admins. The list holds IDs,
// not keys: an operator knows the ID an administrator logs in with, and the server
// keeps only the key (it names the player file and is the player's account record),
// so each ID is hashed exactly as at login, case and inner blanks kept.
std::vector<std::string> AdminKeys(const std::vector<std::string>& account_ids);

// Makes players_dir when it is missing, so that a new data directory (the zones and
// the configuration alone) takes new accounts; logs "Created player directory: %s",
// or "Cannot create player directory: %s, %s" when it cannot (every save will then
// fail and say so). An existing directory is left as it is.
void PreparePlayersDir(const std::string& players_dir);

// Removes the temporary save files (<key>.tmp) in players_dir that a save cut off by
// a stopped server left behind, logging "Removed leftover save file: %s" for each and
// "Cannot remove leftover save file: %s, %s" on failure. Only regular files and
// symbolic links (never followed) are removed; a missing directory is no error.
void RemoveLeftoverSaves(const std::string& players_dir);

}  // namespace veskar::frontend
