// EMOTE (or :): acts something out for everybody in the actor's location, the actor
// included: "EMOTE waves cheerfully" shows "Ann waves cheerfully." to all of them. A
// crowded location sees nothing of it but the actor.

#include <string>

#include "cmd/registry.h"
#include "cmd/state.h"
#include "has/thing.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

class Emote final : public Handler {
 public:
  void Process(State& s) const override {
    if (s.Where() == nullptr) return;
    if (s.Input().empty()) {
      s.Msg().Actor().SendInfo("What did you want to act out?");
      return;
    }
    std::string line = text::TitleFirst(has::FindName(s.Actor()).TheName("Someone"));
    // A possessive or a comma joins the name: "EMOTE 's eyes narrow" gives "Ann's eyes
    // narrow."
    for (const std::string& w : s.Input()) {
      const bool joins = &w == &s.Input().front() && (w[0] == '\'' || w[0] == ',');
      line += (joins ? "" : " ") + w;
    }
    // A sentence ends with a full stop unless the player ended it already.
    if (std::string_view(".!?\"'").find(line.back()) == std::string_view::npos) line += '.';
    s.Msg().Actor().SendInfo(line);
    s.Msg().Observer().SendInfo(line);
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Emote, "EMOTE", ":");

}  // namespace veskar::cmd
