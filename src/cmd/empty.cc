// The empty command: a line with no words (or only blanks) does nothing, and the
// player gets a fresh prompt.

#include "cmd/registry.h"
#include "cmd/state.h"

namespace veskar::cmd {
namespace {

class Empty final : public Handler {
 public:
  void Process(State& s) const override { s.SetOk(); }
};

}  // namespace

VESKAR_COMMAND(Empty, "");

}  // namespace veskar::cmd
