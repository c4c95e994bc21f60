// $ACTION: a thing acts on its own (a mobile's or an item's timed action), then
// arranges its next action.

#include <string>

#include "cmd/registry.h"
#include "cmd/state.h"

namespace veskar::cmd {
namespace {

class ActionCmd final : public Handler {
 public:
  void Process(State& s) const override {
    size_t locks = s.Locks().size();
    std::string line;
    for (const std::string& w : s.Input()) {
      if (!line.empty()) line += ' ';
      line += w;
    }
    s.ScriptLine(true, true, true, line);
    // A run that asked for more locks is repeated: the next action is arranged only
    // in the run that completes, so it is scheduled once.
    if (s.Locks().size() != locks) return;
    has::FindAction(s.Actor()).Action();
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(ActionCmd, "$ACTION");

}  // namespace veskar::cmd
