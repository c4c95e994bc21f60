// INVENTORY: what the actor carries, and how its body uses each thing.

#include <vector>

#include "cmd/registry.h"
#include "cmd/state.h"
#include "has/thing.h"
#include "message/buffer.h"

namespace veskar::cmd {
namespace {

class Inventory final : public Handler {
 public:
  void Process(State& s) const override {
    message::Buffer& out = s.Msg().Actor();
    const std::vector<has::ThingPtr> carried = has::FindInventory(s.Actor()).Contents();
    if (carried.empty()) {
      out.SendInfo("You are not carrying anything.");
      return;
    }
    out.Send("You currently have:");
    const has::Body& body = has::FindBody(s.Actor());
    for (const has::ThingPtr& t : carried) {
      out.Send("  ", has::FindName(t).Name("something"));
      // Append puts a blank first, so the line reads "  a sword  - wielding".
      if (body.Using(t)) out.Append(" - ", message::kGreen, body.Usage(t), message::kReset);
    }
    s.Msg().Observer().SendInfo("You see ", has::FindName(s.Actor()).Name("Someone"),
                                " check over their gear.");
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Inventory, "I", "INV", "INVENTORY");

}  // namespace veskar::cmd
