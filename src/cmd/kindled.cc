// $KINDLED (scripted only): the kindling thing tells every player in the game, in
// every zone and in a crowd too, the line its Kindle gives. It locks the location of
// every player first, as CHAT does.

#include <string>
#include <vector>

#include "attr/kindle.h"
#include "attr/vetoes.h"
#include "cmd/internal/hearers.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "has/thing.h"
#include "stats/players.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

class Kindled final : public Handler {
 public:
  void Process(State& s) const override {
    const attr::Kindle* kindle = nullptr;
    for (has::Vetoes* v : attr::FindAllVetoes(s.Actor())) {
      if (auto* k = dynamic_cast<const attr::Kindle*>(v)) kindle = k;
    }
    if (kindle == nullptr || kindle->Heard().empty()) return;
    std::vector<has::ThingPtr> hearers;
    if (!internal::LockHearers(
            s, [](const has::ThingPtr&) { return true; }, &hearers))
      return;
    s.Channel().SendInfo(kindle->Heard());
    for (has::ThingPtr& t : hearers) s.AddHearer(std::move(t));
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Kindled, "$KINDLED");

}  // namespace veskar::cmd
