// PUT: moves carried things into a container, carried or lying at the location. The
// line names the items first and the container last (PUT BALL INTO BAG reaches the
// handler as BALL BAG): the container is settled first, then every item phrase is
// handled on its own. A thing in use is first taken out of use by a nested REMOVE.

#include <string>

#include "cmd/internal/carry.h"
#include "cmd/internal/container.h"
#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

// How PUT refuses a container phrase that finds nothing single.
constexpr internal::ContainerRefusals kRefusals{
    .alone_unknown = {"You have no '", "' to put into anything."},
    .unknown = {"You see no '", "' to put things into."},
    .alone_not_enough = {"You don't have that many '", "' to put into anything."},
    .not_enough = {"You don't see that many '", "' to put things into."},
    .alone_many = "You go to put things into... something?",
    .many = "You can only put things into one container at a time."};

// Whether the one thing r that the container phrase names can take things in. Alone,
// the single phrase names only an item, with nothing to put it into.
bool Fits(message::Buffer& actor, const Result& r, bool alone) {
  const std::string name = has::FindName(r).Name("something");
  const bool holds = has::FindInventory(r).Found();
  if (alone) {
    if (holds) {
      actor.SendBad("Did you want to put something into ", name, "?");
    } else {
      actor.SendBad("What did you want to put ", name, " into?");
    }
    return false;
  }
  if (!holds) {
    actor.SendBad(text::TitleFirst(name), " isn't something you can put things in.");
    return false;
  }
  return true;
}

class Put final : public Handler {
 public:
  void Process(State& s) const override {
    message::Buffer& actor = s.Msg().Actor();
    if (s.Words().empty()) {
      actor.SendInfo("You go to put something into something else...");
      return;
    }
    has::Inventory& inv = has::FindInventory(s.Actor());
    has::ThingPtr container;
    std::vector<std::string> words;
    if (!internal::FindContainer(s, inv, kRefusals, Fits, "PUTIN", container, words)) return;

    const std::string c_name = has::FindName(container).TheName("something");
    has::Inventory& into = has::FindInventory(container);
    has::Body& body = has::FindBody(s.Actor());
    bool put = false;
    const std::string ending = "' to put into " + c_name + ".";
    const internal::ItemRefusals refuse = internal::CarriedRefusals(ending);
    for (const Result& r : MatchAll(words, inv.Contents())) {
      if (internal::RefuseItem(actor, r, refuse)) continue;
      if (r.thing == container) {
        const std::string name = has::FindName(r).Name("something");
        actor.SendInfo("It might be interesting to put ", name,
                       " inside itself, but probably paradoxical as well.");
        s.Msg().Observer().SendInfo(text::TitleFirst(has::FindName(s.Actor()).TheName("someone")),
                                    " seems to be trying to turn ", name, " into a paradox.");
        continue;
      }
      if (has::VetoPtr veto = internal::FirstVeto(s.Actor(), "PUT", {r.thing.get()})) {
        actor.SendBad(veto->Message());
        continue;
      }
      if (body.Using(r)) {
        s.ScriptAll("REMOVE", r->UID());
        if (body.Using(r)) continue;  // REMOVE told the actor why
      }
      inv.Move(r, &into);
      // Left in a container on the floor, the item is cleaned up like one dropped.
      if (!into.Carried()) has::FindCleanup(r).Cleanup();
      actor.SendGood("You put ", has::FindName(r).TheName("something"), " into ", c_name, ".");
      put = true;
    }
    if (put) {
      s.Msg().Observer().SendInfo("You see ", has::FindName(s.Actor()).TheName("someone"),
                                  " put something into ",
                                  has::FindName(container).Name("something"), ".");
    }
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Put, "PUT");

}  // namespace veskar::cmd
