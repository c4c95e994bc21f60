/*
 * Queues a thing's next random act as a command, looking up its OnAction afresh at each
 * scheduling.
 */
#include "attr/action.h"

#include "has/thing.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

using namespace std::chrono_literals;

ActionAttr::ActionAttr(std::chrono::nanoseconds after, std::chrono::nanoseconds jitter,
                       std::chrono::nanoseconds due_in)
    : TimerOnlyAttr(after, jitter, due_in) {}

std::unique_ptr<ActionAttr> NewAction(std::chrono::nanoseconds after,
                                      std::chrono::nanoseconds jitter) {
  return std::make_unique<ActionAttr>(after, jitter);
}

void ActionAttr::Action() { Schedule(timed_.After(), timed_.Jitter()); }

void ActionAttr::Schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) {
  // Comes before the early return, so a thing without an OnAction keeps no old event.
  timed_.Abort();
  has::Thing* parent = Parent();
  has::OnAction& on = has::FindOnAction(parent);
  if (!on.Found()) return;
  // The text is chosen now, not when the event fires: "PURR" is queued as "$ACTION PURR".
  timed_.Queue(Shared(parent), "$ACTION " + on.ActionText(), delay, jitter);
}

}  // namespace veskar::attr
