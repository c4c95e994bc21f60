// GET: takes things from the actor's location into its inventory. Every phrase of the
// line is handled on its own, so one line may get some things and fail on others.
// Picking an item up stops its clean-up and action timers; a spawn point hands out a
// fresh copy and stays behind for its reset.

#include <string>
#include <vector>

#include "cmd/internal/carry.h"
#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

class Get final : public Handler {
 public:
  void Process(State& s) const override {
    message::Buffer& actor = s.Msg().Actor();
    if (s.Words().empty()) {
      actor.SendInfo("You go to get... something?");
      return;
    }
    has::Inventory& inv = has::FindInventory(s.Actor());
    if (!inv.Found()) {
      actor.SendBad("You can't carry anything!");
      return;
    }
    const std::string who = has::FindName(s.Actor()).TheName("Someone");
    has::Thing* location = internal::LocationThing(s);
    // An actor that is nowhere sees nothing to get.
    std::vector<has::ThingPtr> here;
    if (s.Where() != nullptr) here = s.Where()->Everything();
    const internal::ItemRefusals refuse{.unknown = {"You see no '", "' to get."},
                                        .not_enough = {"You don't see that many '", "' to get."}};
    for (const Result& r : MatchAll(s.Words(), here)) {
      if (internal::RefuseItem(actor, r, refuse)) continue;
      if (r.thing == s.Actor()) {
        actor.SendInfo("Trying to pick youreself up by your bootlaces?");
        continue;
      }
      if (has::VetoPtr veto =
              internal::FirstVeto(s.Actor(), s.Cmd(), {r.thing.get(), location, s.Actor().get()})) {
        actor.SendBad(veto->Message());
        continue;
      }
      if (has::FindPlayer(r).Found()) {
        actor.SendBad(text::TitleFirst(has::FindName(r).TheName("someone")),
                      " does not want to be picked up!");
        continue;
      }
      const std::string name = has::FindName(r).TheName("something");
      if (has::FindNarrative(r).Found()) {
        actor.SendBad("For some reason you cannot get ", name, ".");
        continue;
      }
      has::FindCleanup(r).Abort();
      has::FindAction(r).Abort();
      has::ThingPtr taken = has::FindReset(r).Spawn();
      if (taken == nullptr) taken = r.thing;
      internal::MoveInto(taken, inv);
      actor.SendGood("You get ", name, ".");
      s.Msg().Observer().SendInfo("You see ", who, " get ", has::FindName(r).Name("something"),
                                  ".");
    }
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Get, "GET");

}  // namespace veskar::cmd
