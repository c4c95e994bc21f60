// The player file writer as the SAVE command reaches it. The writer belongs to the
// front end, which sits above the commands, so the front end installs it here at
// start-up (frontend::Init).
//
// Thread safety: SetSaver is called only at start-up (or in a test's set-up), before
// any command runs; Save may then run on many tasks at once.
#pragma once

#include <functional>

#include "has/thing.h"

namespace veskar::cmd {

// Writes the player file of player; true when it was saved. It logs its own
// failures. The caller holds the lock of the player's outermost inventory.
using SaveFunc = std::function<bool(has::Thing& player)>;

// Installs the writer SAVE uses. Start-up only.
void SetSaver(SaveFunc save);

// Runs the installed writer; false (and a log line) when there is none.
bool Save(has::Thing& player);

}  // namespace veskar::cmd
