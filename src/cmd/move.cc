// Moving: the twenty direction words take the actor through an exit of its location
// to the neighbouring one, unless something there (a closed door, a barrier) vetoes
// the move. The command holds both locations, so the observers on each side see the
// departure and the arrival in the same delivery.

#include <optional>
#include <string>

#include "attr/vetoes.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "has/thing.h"

namespace veskar::cmd {
namespace {

class Move final : public Handler {
 public:
  void Process(State& s) const override {
    has::Inventory* from = s.Where();
    if (from == nullptr) return;  // a location acting on its own goes nowhere
    const has::Thing* here = from->Parent();
    has::Exits& exits = has::FindExits(here);
    if (!exits.Found()) {
      s.Msg().Actor().SendInfo("You can't see anywhere to go from here.");
      return;
    }
    std::optional<uint8_t> direction = exits.NormalizeDirection(s.Cmd());
    if (!direction) {
      s.Msg().Actor().SendBad("You wanted to go which way!?");
      return;
    }
    std::string way = exits.ToName(*direction);
    has::Inventory* to = exits.LeadsTo(*direction);
    if (to == nullptr) {
      s.Msg().Actor().SendBad("You can't go ", way, " from here!");
      return;
    }
    if (!s.CanLock(to)) {
      s.AddLock(to);
      return;
    }

    // What is here may refuse the move first, then the location itself.
    const std::string cmds[] = {s.Cmd()};
    for (const has::ThingPtr& t : from->Everything()) {
      if (Vetoed(s, t.get(), cmds)) return;
    }
    if (Vetoed(s, here, cmds)) return;

    from->Move(s.Actor(), to);
    s.SetWhere(to);
    std::string name = has::FindName(s.Actor()).Name("someone");
    s.Msg().Observers(from).SendInfo("You see ", name, " go ", way, ".");
    s.Msg().Observers(to).SendInfo("You see ", name, " enter.");
    // Only the actor looks around: the observers have just seen it enter.
    s.ScriptActor("LOOK");
  }

 private:
  // Whether a veto of t refuses the command; the refusal is then the actor's reply.
  static bool Vetoed(State& s, const has::Thing* t, has::Commands cmds) {
    for (has::Vetoes* v : attr::FindAllVetoes(t)) {
      if (has::VetoPtr veto = v->Check(s.Actor(), cmds); veto != nullptr) {
        s.Msg().Actor().SendBad(veto->Message());
        return true;
      }
    }
    return false;
  }
};

}  // namespace

VESKAR_COMMAND(Move, "N", "NE", "E", "SE", "S", "SW", "W", "NW", "U", "D", "NORTH", "NORTHEAST",
               "EAST", "SOUTHEAST", "SOUTH", "SOUTHWEST", "WEST", "NORTHWEST", "UP", "DOWN");

}  // namespace veskar::cmd
