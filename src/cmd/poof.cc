// $POOF: a player arriving in the world is announced and sees where it is.

#include "cmd/registry.h"
#include "cmd/state.h"

namespace veskar::cmd {
namespace {

class Poof final : public Handler {
 public:
  void Process(State& s) const override {
    s.Msg().Observer().SendGood("There is a cloud of smoke from which ",
                                has::FindName(s.Actor()).Name("Someone"),
                                " emerges coughing and spluttering.");
    // Only the arriving player looks: the others see just the smoke.
    s.ScriptActor("LOOK");
  }
};

}  // namespace

VESKAR_COMMAND(Poof, "$POOF");

}  // namespace veskar::cmd
