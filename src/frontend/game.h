// Game entry and exit: the hand-over from the main menu to the game and back.
//
// Thread safety: used only on the connection's reader task.
#pragma once

#include "frontend/frontend.h"

namespace veskar::frontend {

// Puts the logged-in player into the world (the menu's choice "1"). Until the world
// can be entered the player is told so and stays at the menu.
void NewGame(FrontEnd& f);

// Makes a player who is in the game quit, as the front end closes.
void QuitIfPlaying(FrontEnd& f);

}  // namespace veskar::frontend
