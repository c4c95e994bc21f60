// Cleanup: removes a thing left lying about. Starting it queues "$CLEANUP" and the
// thing's UID on behalf of the location or container that holds it; the $CLEANUP
// command takes the thing away unless someone picked it up first (which aborts the
// clean-up). A thing inside a container that is itself due to be cleaned up goes
// with the container and needs no event of its own.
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

// The class is CleanupAttr because its main operation is called Cleanup (see
// has/kinds.h).
class CleanupAttr final : public TimerOnlyAttr<CleanupAttr, has::Cleanup> {
 public:
  static constexpr std::string_view kField = "cleanup";
  static constexpr std::string_view kKindName = "Cleanup";

  CleanupAttr(std::chrono::nanoseconds after, std::chrono::nanoseconds jitter,
              std::chrono::nanoseconds due_in = {});

  // Aborts the clean-ups of everything in the thing's inventory (recursively), then
  // cancels this one's pending event. The time kept by Suspend stays.
  void Abort() override;
  bool Active() const override;
  // Unless Active(), aborts (as Abort) and queues "$CLEANUP <uid>" after AFTER plus
  // the jitter on behalf of the thing's holder; a thing in no inventory gets no
  // event.
  void Cleanup() override;
  // Resume (see TimedAttr) is left open by the design: a clean-up with no time kept
  // is not restarted, as for Action and Reset, so that suspending an idle clean-up
  // and resuming it does not clean the thing away a second later.

 private:
  // Aborts, then queues the clean-up after delay plus the jitter.
  void Schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) override;
};
using Cleanup = CleanupAttr;

std::unique_ptr<CleanupAttr> NewCleanup(std::chrono::nanoseconds after,
                                        std::chrono::nanoseconds jitter);

}  // namespace veskar::attr
