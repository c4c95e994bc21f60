// $RESET <uid>: queued by a thing's reset timer (or by junking a thing that has no
// reset of its own) on behalf of the thing's origin. The thing, waiting disabled at
// its origin, comes back into play, and the players who can see the place are told.

#include <span>
#include <string>

#include "attr/timed.h"
#include "cmd/internal/queued.h"
#include "cmd/registry.h"
#include "cmd/state.h"

namespace veskar::cmd {
namespace {

// An inventory that is there: null for none and for an absent value.
has::Inventory* Present(has::Inventory* i) { return i != nullptr && i->Found() ? i : nullptr; }

// The inventory of the location that shows what lies in inv: inv itself when its
// holder is a location, else the inventory holding the holder, and so on outwards.
// Null when the chain ends before a location.
has::Inventory* Viewing(has::Inventory* inv, has::ThingPtr place) {
  while (place != nullptr && !has::FindExits(place).Found()) {
    inv = Present(has::FindLocate(place).Where());
    if (inv == nullptr) return nullptr;
    place = attr::Shared(inv->Parent());
  }
  return place != nullptr ? inv : nullptr;
}

class Reset final : public Handler {
 public:
  void Process(State& s) const override {
    has::Inventory* holder = internal::LockedHolder(s);
    if (holder == nullptr) return;
    has::Inventory& inv = *holder;
    has::ThingPtr item = inv.SearchDisabled(s.Input().front());
    if (item == nullptr) return;

    has::Reset& reset = has::FindReset(item);
    // A container comes back only after everything waiting inside it has.
    if (reset.Found() && !reset.IsSpawned() && reset.Wait() &&
        !has::FindInventory(item).Disabled().empty()) {
      reset.Reset();
      return;
    }

    has::OnReset& on = has::FindOnReset(item);
    const std::string text = on.ResetText();
    const bool location = has::FindExits(s.Actor()).Found();
    const bool hidden = s.Where() != nullptr && s.Where()->SearchDisabled(s.Actor()->UID());
    if (hidden || (!location && !on.Found()) || (on.Found() && text.empty())) {
      reset.Abort();
      item->ResetHooks();
      inv.Enable(item);
      s.SetOk();
      return;
    }

    has::Inventory* view = Viewing(&inv, s.Actor());
    if (view != nullptr && !s.CanLock(view)) {
      s.AddLock(view);
      return;
    }
    const std::string notice =
        "You notice " + has::FindName(item).Name("something") + " that you didn't see before.";
    if (view != nullptr && view->Occupied() && !view->Crowded()) {
      s.Msg().Observers(view).SendInfo(on.Found() ? text : notice);
    }
    if (&inv != view && inv.Occupied() && !inv.Crowded()) {
      // The players inside the container hear it from a buffer of its own, delivered
      // and released with the command's other buffers.
      has::Inventory* inside = &inv;
      s.Msg().Allocate(s.Where(), std::span<has::Inventory* const>(&inside, 1));
      s.Msg().Observers(&inv).SendInfo(notice);
    }
    reset.Abort();
    item->ResetHooks();
    inv.Enable(item);
    has::FindAction(item).Action();
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Reset, "$RESET");

}  // namespace veskar::cmd
