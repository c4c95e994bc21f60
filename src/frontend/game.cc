#include "frontend/game.h"

namespace veskar::frontend {

void NewGame(FrontEnd& f) {
  // The world cannot be entered yet: say so and stay at the menu, keeping the player.
  f.SendBad("Sorry, the game cannot be entered at the moment.");
}

void QuitIfPlaying(FrontEnd& f) {
  // No player can be in the game until it can be entered.
  (void)f;
}

}  // namespace veskar::frontend
