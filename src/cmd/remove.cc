// REMOVE: takes carried things out of use on the actor's body. DROP and PUT run it as
// a nested command before they move a thing in use; a veto then leaves the thing in
// use and they skip it.

#include <string>

#include "cmd/internal/carry.h"
#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

class Remove final : public Handler {
 public:
  void Process(State& s) const override {
    message::Buffer& actor = s.Msg().Actor();
    if (s.Words().empty()) {
      actor.SendInfo("You go to remove... something?");
      return;
    }
    has::Inventory& inv = has::FindInventory(s.Actor());
    if (inv.Empty()) {
      actor.SendBad("You don't have anything to remove.");
      return;
    }
    const std::string who = text::TitleFirst(has::FindName(s.Actor()).TheName("Someone"));
    has::Body& body = has::FindBody(s.Actor());
    const internal::ItemRefusals refuse = internal::CarriedRefusals("' to remove.");
    for (const Result& r : MatchAll(s.Words(), inv.Contents())) {
      if (internal::RefuseItem(actor, r, refuse)) continue;
      const std::string name = has::FindName(r).TheName("Something");
      if (!body.Using(r)) {
        actor.SendBad("You are not currently using ", name, ".");
        continue;
      }
      if (has::VetoPtr veto =
              internal::FirstVeto(s.Actor(), s.Cmd(), {r.thing.get(), s.Actor().get()})) {
        actor.SendBad(veto->Message());
        continue;
      }
      const std::string usage = body.Usage(r);
      body.Remove(r);
      actor.SendGood("You stop ", usage, " ", name, ".");
      s.Msg().Observer().SendInfo(who, " stops ", usage, " ", has::FindName(r).Name("something"),
                                  ".");
    }
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Remove, "REMOVE");

}  // namespace veskar::cmd
