#include "frontend/game.h"

#include <filesystem>

#include "attr/lock_set.h"
#include "attr/start.h"
#include "cmd/admins.h"
#include "cmd/cmd.h"
#include "cmd/save.h"
#include "config/config.h"
#include "frontend/ordered_output.h"
#include "frontend/player_file.h"
#include "frontend/startup.h"
#include "stats/players.h"

namespace veskar::frontend {
namespace {

// One input line while playing: a command, then back to the menu once the player is
// nowhere.
void Process(FrontEnd& f) {
  has::ThingPtr player = f.Player();
  cmd::Parse(player, f.Input());
  if (has::FindLocate(player).Where() != nullptr) return;
  f.AttachBuffer();
  f.MenuDisplay();
}

}  // namespace

void Init() {
  cmd::SetSaver([](has::Thing& player) -> cmd::SaveOutcome {
    // A connection's player: marshalled here, under the command's locks, and
    // written by the account's writer once they are released; the connection's
    // output holds SAVE's reply until then. Anything else is saved at once.
    std::shared_ptr<OrderedOutput> output = OutputOf(&player);
    if (!output) return SavePlayer(player);
    std::shared_ptr<cmd::SaveTicket> ticket =
        SavePlayerLater(has::FindPlayer(&player).MarshalAccount(), player, *output, output->Log());
    if (!ticket) return false;
    return ticket;
  });
  cmd::SetAdmins(AdminKeys(config::Debug.Admins));
  const std::string players = (std::filesystem::path(config::Server.DataDir) / "players").string();
  PreparePlayersDir(players);
  RemoveLeftoverSaves(players);
}

void NewGame(FrontEnd& f) {
  has::ThingPtr player = f.Player();
  has::Inventory* start = attr::PickStart();
  if (player == nullptr || start == nullptr) {
    // Nowhere to enter: say so and stay at the menu, keeping the player.
    f.SendBad("Sorry, the game cannot be entered at the moment.");
    return;
  }
  f.ReleaseBuffer();
  start = start->Outermost();
  has::Inventory& own = has::FindInventory(player);
  {
    // Ascending lock ID, as every command locks; released on every way out.
    attr::LockSet locks{start, &own};
    has::FindPlayer(player).SetPromptStyle(has::StyleShort);
    has::Health& health = has::FindHealth(player);
    if (health.Found()) {
      if (health.State().first == 0) health.Adjust(1);
      health.AutoUpdate(true);
    }
    if (own.Found()) ResumeResets(own);
    start->Add(player);
    start->Enable(player);
    stats::Add(player);
  }

  cmd::Script(player, "$POOF");
  f.SetNext([&f] { Process(f); });
}

void QuitIfPlaying(FrontEnd& f) {
  const has::ThingPtr& player = f.Player();
  if (player == nullptr || has::FindLocate(player).Where() == nullptr) return;
  cmd::Script(player, "QUIT");
}

void ResumeResets(has::Inventory& i) {
  for (const has::ThingPtr& t : i.Contents()) {
    has::Inventory& inv = has::FindInventory(t);
    if (inv.Found()) ResumeResets(inv);
  }
  for (const has::ThingPtr& t : i.Disabled()) {
    has::Inventory& inv = has::FindInventory(t);
    if (inv.Found()) ResumeResets(inv);
    has::Reset& reset = has::FindReset(t);
    if (!reset.Found()) continue;
    has::FindLocate(t).SetOrigin(&i);
    reset.Resume();
  }
}

}  // namespace veskar::frontend
