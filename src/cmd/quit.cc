// QUIT: the player leaves the game. What it may not keep is junked, a disabled thing
// it carries keeps the time left of its reset, the player file is written, and the
// others see it go.

#include <string>

#include "cmd/junk.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "stats/players.h"

namespace veskar::cmd {
namespace {

// Stops the reset timers of the disabled things in i, at any depth, keeping the time
// left.
void SuspendResets(has::Inventory& i) {
  for (const has::ThingPtr& t : i.Contents()) {
    has::Inventory& inv = has::FindInventory(t);
    if (inv.Found()) SuspendResets(inv);
  }
  for (const has::ThingPtr& t : i.Disabled()) {
    has::Inventory& inv = has::FindInventory(t);
    if (inv.Found()) SuspendResets(inv);
    has::FindReset(t).Suspend();
  }
}

// Gives up what the player may not keep: the collectable things stay (and are
// searched in turn), every other thing is taken out of use and junked; either is
// dropped where the player stands instead when that would lose a unique thing.
void GiveUp(State& s, const has::ThingPtr& holder) {
  has::Inventory& inv = has::FindInventory(holder);
  if (!inv.Found()) return;
  has::Body& body = has::FindBody(s.Actor());
  for (const has::ThingPtr& t : inv.Contents()) {
    std::string name = has::FindName(t).TheName("something");
    has::Inventory* where = s.Where();
    // A thing the player would keep, or junk, is put down where the player stands, as
    // DROP would, when that would lose a unique thing for good: a chest kept would
    // take the way back of a gem lying elsewhere out of the world, and one junked
    // (a chest without a reset, in a unique bag) would free what belongs in it.
    const bool drop = where != nullptr && (t->Collectable() ? ClaimedFromOutside(t) : Strands(t));
    if (!drop && t->Collectable()) {
      GiveUp(s, t);
      continue;
    }
    if (body.Using(t)) {
      s.Msg().Actor().SendInfo("You stop ", body.Usage(t), " ", name, ".");
      body.Remove(t);
    }
    if (drop) {
      inv.Move(t, where);
      has::FindCleanup(t).Cleanup();
      has::FindAction(t).Action();
      s.Msg().Actor().SendInfo("You drop ", name, ".");
      continue;
    }
    s.Msg().Actor().SendInfo("You junk ", name, ".");
    Dispose(t);
  }
}

class Quit final : public Handler {
 public:
  void Process(State& s) const override {
    const has::ThingPtr& actor = s.Actor();
    if (LockOrigins(s, actor)) return;
    has::Inventory& inv = has::FindInventory(actor);
    if (inv.Found()) SuspendResets(inv);
    GiveUp(s, actor);
    s.ScriptActor("SAVE");
    has::FindPlayer(actor).SetPromptStyle(has::StyleNone);
    has::FindHealth(actor).AutoUpdate(false);
    if (has::Inventory* where = s.Where(); where != nullptr) {
      std::string name = has::FindName(actor).Name("someone");
      s.Msg().Participant().SendInfo(
          name, " gives a strangled cry of 'Bye Bye', slowly fades away and is gone.");
      s.Msg().Observer().SendInfo(
          name, " gives a strangled cry of 'Bye Bye', slowly fades away and is gone.");
      where->Disable(actor);
      where->Remove(actor);
    }
    s.Msg().Actor().SendGood("You leave this world behind.");
    stats::Remove(actor);
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Quit, "QUIT");

}  // namespace veskar::cmd
