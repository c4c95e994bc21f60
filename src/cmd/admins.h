// The administrators: the accounts allowed the administrator commands (#DEBUG and the
// dumps), by account key.
//
// Thread safety: SetAdmins runs at start-up (or in a test) before any command;
// MayAdminister only reads afterwards and may run on any task.
#pragma once

#include <string>
#include <vector>

#include "has/thing.h"

namespace veskar::cmd {

// Makes the accounts with these keys (32 lower-case hexadecimal digits, as in the
// account record of a player file) the administrators, replacing any before.
void SetAdmins(std::vector<std::string> account_keys);

// Whether actor may use the administrator commands: a player logged into one of the
// administrators' accounts, or a thing that is not a player (a location or mobile
// running a line of the world's own files, which the operator wrote).
bool MayAdminister(const has::ThingPtr& actor);

}  // namespace veskar::cmd
