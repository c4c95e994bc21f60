// WHO: lists the other players in the game.

#include <string>
#include <vector>

#include "cmd/registry.h"
#include "cmd/state.h"
#include "stats/players.h"

namespace veskar::cmd {
namespace {

class Who final : public Handler {
 public:
  void Process(State& s) const override {
    // The actor is passed in to be left out, so the names and the count cover the others only:
    // with three players in the game the reply says 2.
    std::vector<std::string> names = stats::List(s.Actor());
    if (names.empty()) {
      s.Msg().Actor().SendInfo("You are all alone in this world.");
      // Leaves before the observers are told anything and before SetOk, so a lone player's WHO
      // does not count as done.
      return;
    }
    message::Buffer& out = s.Msg().Actor();
    for (const std::string& name : names) out.Send(name);
    // Sets the names apart from the count with an empty line.
    out.Send("");
    std::string n = std::to_string(names.size());
    if (names.size() == 1) {
      out.Send("There is currently ", n, " other player.");
    } else {
      out.Send("There are currently ", n, " other players.");
    }
    s.Msg().Observer().SendInfo("You see ", has::FindName(s.Actor()).Name("Someone"),
                                " concentrate for a moment.");
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Who, "WHO");

}  // namespace veskar::cmd
