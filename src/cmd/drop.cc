// DROP: puts carried things down at the actor's location. Each phrase of the line is
// handled on its own. A thing in use is first taken out of use by a nested REMOVE,
// which tells the actor and the onlookers as a typed one would. Putting an item down
// starts its clean-up and action timers.

#include <string>

#include "cmd/internal/carry.h"
#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

class Drop final : public Handler {
 public:
  void Process(State& s) const override {
    message::Buffer& actor = s.Msg().Actor();
    if (s.Words().empty()) {
      actor.SendInfo("You go to drop... something?");
      return;
    }
    has::Inventory& inv = has::FindInventory(s.Actor());
    if (inv.Empty()) {
      actor.SendBad("You don't have anything to drop.");
      return;
    }
    const std::string who = text::TitleFirst(has::FindName(s.Actor()).TheName("Someone"));
    has::Thing* location = internal::LocationThing(s);
    const internal::ItemRefusals refuse = internal::CarriedRefusals("' to drop.");
    for (const Result& r : MatchAll(s.Words(), inv.Contents())) {
      if (internal::RefuseItem(actor, r, refuse)) continue;
      has::Body& body = has::FindBody(s.Actor());
      if (body.Using(r)) {
        s.ScriptAll("REMOVE", r->UID());
        if (body.Using(r)) continue;  // REMOVE told the actor why
      }
      if (has::VetoPtr veto =
              internal::FirstVeto(s.Actor(), s.Cmd(), {r.thing.get(), s.Actor().get(), location})) {
        actor.SendBad(veto->Message());
        continue;
      }
      // An actor that is nowhere has no floor to drop things on.
      if (s.Where() == nullptr) {
        actor.SendBad("You have nowhere to drop ", has::FindName(r).TheName("something"), ".");
        continue;
      }
      const std::string name = has::FindName(r).TheName("something");
      inv.Move(r, s.Where());
      has::FindCleanup(r).Cleanup();
      has::FindAction(r).Action();
      actor.SendGood("You drop ", name, ".");
      s.Msg().Observer().SendInfo(who, " drops ", has::FindName(r).Name("something"), ".");
    }
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Drop, "DROP");

}  // namespace veskar::cmd
