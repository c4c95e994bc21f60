// Door: a thing standing in an exit that blocks passage while closed. A door exists
// on both sides of its exit: the two Door attributes (one on each side's thing) share
// one state, so opening either side opens both. A door moved away from its initial
// state puts itself back after a delay by queueing OPEN or CLOSE for itself.
//
// Thread safety: the shared state is guarded by the inventory locks of both sides'
// locations, which the commands and the zone loader hold when they use a door. The
// pending event's handle may be closed from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "event/event.h"
#include "has/identity.h"
#include "has/places.h"
#include "has/vetoes.h"

namespace veskar::attr {

class Door final : public Implements<Door, has::Door, has::Description, has::Vetoes> {
 public:
  // A door blocking the exit direction, with a new state: open or closed (open), and
  // returning to that state reset plus up to jitter after it is changed.
  Door(uint8_t direction, bool open, std::chrono::nanoseconds reset,
       std::chrono::nanoseconds jitter);

  // DOOR: a pair list with the keys EXIT (a direction word, north when it is not one),
  // OPEN (a boolean), RESET and JITTER (durations). Other keys are logged and ignored.
  static has::AttributePtr Decode(std::string_view data);

  // The exit the door blocks.
  uint8_t Direction() const override { return direction_; }
  bool Opened() const override;
  bool Closed() const override;
  // Opens the door (both sides). Nothing when it is open already. Otherwise a pending
  // return is cancelled, and when the door has a delay and is now away from its
  // initial state, "CLOSE <uid>" is queued for this side's thing.
  void Open() override;
  // The mirror image of Open: queues "OPEN <uid>".
  void Close() override;
  // Makes the other side of the door: a deep copy of the door thing sharing this
  // door's state, blocking the opposite exit, placed (enabled) in the location this
  // door's exit leads to. Done once per door pair; the caller holds the locks of both
  // locations. A door that is not placed in a location with that exit logs why and
  // gets no other side.
  void OtherSide() override;

  // "It is open." or "It is closed.".
  std::string Description() const override;

  using has::Vetoes::Check;
  // Refuses a move through the door's exit (the first command word, a direction word)
  // while the door is closed; null otherwise.
  has::VetoPtr Check(const has::ThingPtr& actor, has::Commands cmds) const override;

  // The same direction and a new state with the same delays and initial state, in
  // that state, with no other side and nothing pending: a copy shares nothing.
  has::AttributePtr Copy() const override;
  // "... - exit: \"north\"", then in a branch the state's line and under it the
  // pending event's.
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // Cancels a pending event, drops the state, then clears the parent.
  void Free() override;
  // "door": a pair list of exit, reset, jitter and open (the initial state).
  std::pair<std::string, std::string> Marshal() const override;

  // For tests: whether an automatic return is pending, and when it is due.
  bool Pending() const;
  event::Time Due() const;

 private:
  // What both sides of a door share.
  struct State {
    std::chrono::nanoseconds reset{0};
    std::chrono::nanoseconds jitter{0};
    bool init_open = false;
    bool open = false;
    bool other_side = false;  // the other side has been made
    event::Time due{};        // when the pending event fires
    event::Cancel cancel;     // the pending event, empty when none
  };

  // Cancels the pending event, if any.
  static void CancelPending(State& s);
  // Sets the state to open and queues the return when it is now away from the initial
  // state; nothing when it is open already.
  void Change(bool open);

  uint8_t direction_;
  std::shared_ptr<State> state_;  // null once freed
};

std::unique_ptr<Door> NewDoor(uint8_t direction, bool open, std::chrono::nanoseconds reset,
                              std::chrono::nanoseconds jitter);

}  // namespace veskar::attr
