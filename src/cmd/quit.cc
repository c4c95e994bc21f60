// QUIT: the player leaves the game. What it may not keep is junked, a disabled thing
// it carries keeps the time left of its reset, the player file is written, and the
// others see it go.

#include <chrono>
#include <string>

#include "cmd/registry.h"
#include "cmd/state.h"
#include "event/event.h"
#include "stats/players.h"

namespace veskar::cmd {
namespace {

// Asks for the origin of t and of everything it holds, enabled and disabled, to be
// locked. True when a lock not yet held was asked for.
bool LockOrigins(State& s, const has::ThingPtr& t) {
  bool asked = false;
  has::Inventory* origin = has::FindLocate(t).Origin();
  if (origin != nullptr && !s.CanLock(origin)) {
    s.AddLock(origin);
    asked = true;
  }
  has::Inventory& inv = has::FindInventory(t);
  if (!inv.Found()) return asked;
  for (const has::ThingPtr& c : inv.Contents()) asked |= LockOrigins(s, c);
  for (const has::ThingPtr& c : inv.Disabled()) asked |= LockOrigins(s, c);
  return asked;
}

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

// Junks t and everything in it: a thing with an origin goes back there disabled and
// waits for its reset; a spawned copy, or a thing from nowhere, is freed. The origins
// are locked.
void Junk(const has::ThingPtr& t) {
  has::FindAction(t).Abort();
  has::FindCleanup(t).Abort();
  has::FindReset(t).Abort();
  has::FindBody(t).RemoveAll();
  has::Inventory& inv = has::FindInventory(t);
  if (inv.Found()) {
    for (const has::ThingPtr& c : inv.Contents()) Junk(c);
    for (const has::ThingPtr& c : inv.Disabled()) Junk(c);
  }
  has::Locate& locate = has::FindLocate(t);
  has::Inventory* where = locate.Where();
  has::Inventory* origin = locate.Origin();
  has::Reset& reset = has::FindReset(t);
  if (!reset.IsSpawned() && origin != nullptr) {
    if (where != nullptr && where != origin) where->Move(t, origin);
    origin->Disable(t);
    if (reset.Found()) {
      reset.Reset();
    } else if (has::Thing* parent = origin->Parent(); parent != nullptr) {
      event::Queue(parent->shared_from_this(), "$RESET " + t->UID(), std::chrono::nanoseconds(0),
                   std::chrono::nanoseconds(0));
    }
    return;
  }
  if (where != nullptr) {
    where->Disable(t);
    where->Remove(t);
  }
  t->Free();
}

// Gives up what the player may not keep: the collectable things stay (and are
// searched in turn), every other thing is taken out of use and junked.
void Dispose(State& s, const has::ThingPtr& holder) {
  has::Inventory& inv = has::FindInventory(holder);
  if (!inv.Found()) return;
  has::Body& body = has::FindBody(s.Actor());
  for (const has::ThingPtr& t : inv.Contents()) {
    if (t->Collectable()) {
      Dispose(s, t);
      continue;
    }
    std::string name = has::FindName(t).TheName("something");
    if (body.Using(t)) {
      s.Msg().Actor().SendInfo("You stop ", body.Usage(t), " ", name, ".");
      body.Remove(t);
    }
    s.Msg().Actor().SendInfo("You junk ", name, ".");
    Junk(t);
  }
}

class Quit final : public Handler {
 public:
  void Process(State& s) const override {
    const has::ThingPtr& actor = s.Actor();
    if (LockOrigins(s, actor)) return;
    has::Inventory& inv = has::FindInventory(actor);
    if (inv.Found()) SuspendResets(inv);
    Dispose(s, actor);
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
