// Game entry and exit: the hand-over from the main menu to the game and back.
//
// While the player is in the game the front end has no message buffer: every line is
// a command, and its output reaches the player through the player's Player attribute.
// When a command leaves the player nowhere (QUIT, or death), the next step shows the
// main menu again.
//
// Thread safety: used only on the connection's reader task. Entry locks the start
// location and the player's own inventory in ascending lock ID, as every command
// does.
#pragma once

#include "frontend/frontend.h"
#include "has/thing.h"

namespace veskar::frontend {

// Start-up, after cmd::Init and config::Load: installs the player file writer
// (SavePlayer) as the one the SAVE command uses and the administrators of
// Debug.Admins, and removes the temporary save files left in the players directory.
void Init();

// Puts the logged-in player into the world (the menu's choice "1"): at a start
// location, with the short prompt, at least 1 health, the resets of what it carries
// resumed, in the list of playing players, announced by "$POOF". Every later line is
// a command until the player is nowhere; then the main menu comes back. With no start
// location at all the player is told so and stays at the menu.
void NewGame(FrontEnd& f);

// Makes a player who is in the game quit (and so be saved), as the front end closes.
void QuitIfPlaying(FrontEnd& f);

// Resumes the reset timers of the disabled things in i, at any depth, each disabled
// thing with a reset getting i as its origin: the counterpart of what QUIT suspends.
// The caller holds the lock of i's outermost inventory.
void ResumeResets(has::Inventory& i);

}  // namespace veskar::frontend
