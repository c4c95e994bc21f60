// WHICH: which things the words name, and whether each is carried or lies here.

#include <vector>

#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "has/thing.h"
#include "message/buffer.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

class Which final : public Handler {
 public:
  void Process(State& s) const override {
    message::Buffer& out = s.Msg().Actor();
    if (s.Words().empty()) {
      out.SendInfo("You look around for nothing in particular.");
      return;
    }
    // Where() is null for an actor that is itself a location, so the absent inventory stands in
    // and the match below still has something to refer to.
    has::Inventory& where = s.Where() ? *s.Where() : has::Absent<has::Inventory>();
    // The order of the inventories matters: with a ball in hand and another on the floor, "which
    // ball" names the carried one.
    const std::vector<Result> results =
        MatchAll(s.Words(), has::FindInventory(s.Actor()).Contents(), where.Everything());
    bool found = false;
    for (const Result& r : results) {
      // A failed phrase carries its text in unknown or in not_enough: with two balls about, "5th
      // ball" lands in the second. The loop goes on, so later phrases still get their reply.
      if (!r) {
        if (!r.unknown.empty()) {
          out.SendBad("You see no '", r.unknown, "' here.");
        } else {
          out.SendBad("You don't see that many '", r.not_enough, "' here.");
        }
        continue;
      }
      const std::string name = has::FindName(r).Name("something");
      // Only two inventories were searched, so a match that is not at the actor's location must be
      // one the actor carries.
      if (has::FindLocate(r).Where() == s.Where()) {
        out.SendGood("You see ", name, " here.");
      } else {
        out.SendGood("You are carrying ", name, ".");
      }
      found = true;
    }
    const std::string who = text::TitleFirst(has::FindName(s.Actor()).TheName("Someone"));
    s.Msg().Observer().SendInfo(who, found ? " looks around taking note of various things."
                                           : " looks around for something.");
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Which, "WHICH");

}  // namespace veskar::cmd
