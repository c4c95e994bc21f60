// Action: makes a thing act at random. Each start queues "$ACTION" and one of the
// thing's OnAction texts on behalf of the thing itself; the $ACTION command runs the
// text and starts the timer again, so a mobile acts for as long as it is in play.
//
// Thread safety: guarded by the lock of the outermost inventory of the thing, which
// the caller holds (see attr/timed.h).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "attr/timed.h"
#include "has/timed.h"

namespace veskar::attr {

// The class is ActionAttr because its main operation is called Action (see
// has/kinds.h).
class ActionAttr final : public TimedAttr<ActionAttr, has::Action> {
 public:
  ActionAttr(std::chrono::nanoseconds after, std::chrono::nanoseconds jitter,
             std::chrono::nanoseconds due_in = {});

  // ACTION: a pair list of AFTER, JITTER and DUE-IN (or DUE_IN), all durations.
  static has::AttributePtr Decode(std::string_view data);

  // Queues "$ACTION <text>" for the thing after AFTER plus the jitter, when the thing
  // has an OnAction; cancels the pending event first either way.
  void Action() override;

  // The same settings, nothing pending, and as its time to run what is left of this
  // one's pending event (or this one's kept time).
  has::AttributePtr Copy() const override;
  // "... - after: 1m0s, jitter: 0s" and in a branch the due line.
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // ("action", a pair list of after, jitter and, with time left, due_in).
  std::pair<std::string, std::string> Marshal() const override;

 private:
  // Cancels the pending event and, when the thing has an OnAction, queues one of its
  // texts after delay plus the jitter.
  void Schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) override;
};
using Action = ActionAttr;

std::unique_ptr<ActionAttr> NewAction(std::chrono::nanoseconds after,
                                      std::chrono::nanoseconds jitter);

}  // namespace veskar::attr
