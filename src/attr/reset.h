// Reset: brings a thing back where it belongs. Starting it queues "$RESET" and the
// thing's UID on behalf of the thing's origin (the location or container it returns
// to); the $RESET command puts it back into play there. A spawnable thing is a
// template: taking it takes a spawned copy instead (Spawn), and the template itself
// waits out of play until its reset brings it back.
//
// Thread safety: guarded by the lock of the outermost inventory of the thing, which
// the caller holds (see attr/timed.h). Spawn changes the template's inventory and
// the inventory the template is in, so the caller holds that one's outermost lock.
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

// The class is ResetAttr because its main operation is called Reset (see
// has/kinds.h).
class ResetAttr final : public TimedAttr<ResetAttr, has::Reset> {
 public:
  ResetAttr(std::chrono::nanoseconds after, std::chrono::nanoseconds jitter, bool spawn, bool wait,
            std::chrono::nanoseconds due_in = {});

  // RESET: a pair list of AFTER, JITTER and DUE-IN (or DUE_IN), all durations, and
  // SPAWN and WAIT, booleans.
  static has::AttributePtr Decode(std::string_view data);

  bool IsSpawned() const override;
  // Queues "$RESET <uid>" after AFTER plus the jitter on behalf of the thing's
  // origin; cancels the pending event first. A thing with no origin gets no event.
  void Reset() override;
  // For a spawnable thing in play: a copy that takes its place, while the thing
  // itself is disabled in its origin and its reset started. The copy has no Reset
  // and no origin. Its inventory gets a spawned copy of each spawnable thing of the
  // template's inventory (belonging to the copy; a disabled one resumes the time its
  // original had left) and every other thing itself (which still belongs where it
  // did). Null when the thing is not spawnable.
  has::ThingPtr Spawn() override;
  bool Spawnable() const override;
  void Spawned() override;
  bool Unique() const override;
  bool Wait() const override;

  // The same after, jitter, spawn and wait (not spawned), nothing pending, and as
  // its time to run what is left of this one's pending event (or this one's kept
  // time).
  has::AttributePtr Copy() const override;
  // "... - after: 1m0s, jitter: 0s, spawn: true, spawned: false, wait: false" and in
  // a branch the due line.
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // ("reset", a pair list of after, jitter, spawn, wait and, with time left,
  // due_in).
  std::pair<std::string, std::string> Marshal() const override;

 private:
  // Queues the reset after delay plus the jitter, cancelling the pending event.
  void Schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) override;
  const bool spawn_;
  const bool wait_;
  bool spawned_ = false;
};
using Reset = ResetAttr;

std::unique_ptr<ResetAttr> NewReset(std::chrono::nanoseconds after, std::chrono::nanoseconds jitter,
                                    bool spawn, bool wait);

// Starts the reset of t, a thing placed out of sight to appear at its reset: after
// the time it kept (a due time read from its record, or copied) when it kept any,
// otherwise after a whole reset's delay and jitter. Without the second, a thing
// hidden with no due time would never appear. Nothing when t has no Reset.
void StartHiddenReset(const has::ThingPtr& t);

}  // namespace veskar::attr
