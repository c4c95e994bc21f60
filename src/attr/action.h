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
class ActionAttr final : public TimerOnlyAttr<ActionAttr, has::Action> {
 public:
  static constexpr std::string_view kField = "action";
  static constexpr std::string_view kKindName = "Action";

  ActionAttr(std::chrono::nanoseconds after, std::chrono::nanoseconds jitter,
             std::chrono::nanoseconds due_in = {});

  // Queues "$ACTION <text>" for the thing after AFTER plus the jitter, when the thing
  // has an OnAction; cancels the pending event first either way.
  void Action() override;

 private:
  // Cancels the pending event and, when the thing has an OnAction, queues one of its
  // texts after delay plus the jitter.
  void Schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) override;
};
using Action = ActionAttr;

std::unique_ptr<ActionAttr> NewAction(std::chrono::nanoseconds after,
                                      std::chrono::nanoseconds jitter);

}  // namespace veskar::attr
