// TAKE: moves things out of a container, carried or lying at the location, into the
// actor's inventory. The line names the items first and the container last (TAKE
// BALL OUT OF BAG reaches the handler as BALL BAG): the container is settled first,
// then every item phrase is handled on its own. Observers hear at most once that the
// actor rummages in the container and at most once that it has trouble.

#include <string>

#include "cmd/internal/carry.h"
#include "cmd/internal/container.h"
#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

// How TAKE refuses a container phrase that finds nothing single.
constexpr internal::ContainerRefusals kRefusals{
    .alone_unknown = {"What did you want to take '", "' out of?"},
    .unknown = {"You see no '", "' to take things out of."},
    .alone_not_enough = {"What did you want to take '", "' out of?"},
    .not_enough = {"You don't see that many '", "' to take things out of."},
    .alone_many = "You go to take things out of... something?",
    .many = "You can only take things from one container at a time."};

// Whether the one thing r that the container phrase names can have things taken out
// of it. Alone, the single phrase names only an item, with nothing to take it out of.
bool Fits(message::Buffer& actor, const Result& r, bool alone) {
  const std::string name = has::FindName(r).TheName("something");
  if (!has::FindInventory(r).Found()) {
    actor.SendBad("You cannot take anything from ", name, ".");
    return false;
  }
  if (alone) {
    actor.SendBad("Did you want to take something from ", name, "?");
    return false;
  }
  return true;
}

class Take final : public Handler {
 public:
  void Process(State& s) const override {
    message::Buffer& actor = s.Msg().Actor();
    if (s.Words().empty()) {
      actor.SendInfo("You go to take something out of something else...");
      return;
    }
    has::Inventory& inv = has::FindInventory(s.Actor());
    has::ThingPtr container;
    std::vector<std::string> words;
    if (!internal::FindContainer(s, inv, kRefusals, Fits, "TAKEOUT", container, words)) return;

    const std::string who = has::FindName(s.Actor()).TheName("someone");
    const std::string c_name = has::FindName(container).TheName("something");
    const std::string c_plain = has::FindName(container).Name("something");
    has::Inventory& from = has::FindInventory(container);
    bool rummage = false;  // observers were told the actor rummages in the container
    bool trouble = false;  // ... that it has trouble removing something
    bool taken = false;
    const std::string not_in = text::TitleFirst(c_name) + " does not seem to contain '";
    const std::string from_ending = "' to take from " + c_name + ".";
    const internal::ItemRefusals refuse{.unknown = {not_in, "'."},
                                        .not_enough = {"There are not that many '", from_ending}};
    for (const Result& r : MatchAll(words, from.Everything())) {
      if (internal::RefuseItem(actor, r, refuse)) {
        if (!r.unknown.empty() && !rummage) {
          s.Msg().Observer().SendInfo("You see ", who, " rummage around in ", c_plain, ".");
          rummage = true;
        }
        continue;
      }
      const std::string name = has::FindName(r).TheName("something");
      if (!inv.Found()) {
        actor.SendBad("You have nowhere to put ", name, " if you remove it from ", c_name, ".");
        continue;
      }
      if (has::VetoPtr veto = internal::FirstVeto(s.Actor(), "TAKE", {r.thing.get()})) {
        actor.SendBad(veto->Message());
        continue;
      }
      if (has::FindNarrative(r).Found()) {
        actor.SendBad("For some reason you cannot take ", name, " from ", c_name, ".");
        if (!trouble) {
          s.Msg().Observer().SendInfo("You see ", who, " having trouble removing something from ",
                                      c_plain, ".");
          trouble = true;
        }
        continue;
      }
      // A container with a body (a mobile, a player) may be using the item: once it
      // is taken, that body must not go on holding what it no longer has.
      has::FindBody(container).Remove(r);
      has::FindCleanup(r).Abort();
      has::FindAction(r).Abort();
      has::ThingPtr item = has::FindReset(r).Spawn();
      if (item == nullptr) item = r.thing;
      internal::MoveInto(item, inv);
      actor.SendGood("You take ", name, " out of ", c_name, ".");
      taken = true;
    }
    if (taken) {
      s.Msg().Observer().SendInfo("You see ", who, " take something out of ", c_plain, ".");
    }
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Take, "TAKE");

}  // namespace veskar::cmd
