/*
 * Keeps a door open or closed, refuses moves through its exit while it is closed, and schedules
 * its return to the initial state. Open and Close both go through Change, which cancels an earlier
 * return before it queues a new one. OtherSide copies the door's thing into the far location and
 * makes the copy's door use the same State, so a change or a cancelled return on one side holds
 * for both. The state is read and written here without taking a lock, so callers must hold theirs.
 */
#include "attr/door.h"

#include <map>
#include <vector>

#include "attr/directions.h"
#include "attr/vetoes.h"
#include "has/thing.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

Door::Door(uint8_t direction, bool open, std::chrono::nanoseconds reset,
           std::chrono::nanoseconds jitter)
    : direction_(direction), state_(std::make_shared<State>()) {
  state_->reset = reset;
  state_->jitter = jitter;
  state_->init_open = open;
  state_->open = open;
}

std::unique_ptr<Door> NewDoor(uint8_t direction, bool open, std::chrono::nanoseconds reset,
                              std::chrono::nanoseconds jitter) {
  return std::make_unique<Door>(direction, open, reset, jitter);
}

has::AttributePtr Door::Decode(std::string_view data) {
  // These values stand for keys the record leaves out: a closed door to the north that does not
  // return by itself.
  uint8_t direction = 0;
  bool open = false;
  std::chrono::nanoseconds reset{0}, jitter{0};
  for (const auto& [key, value] : recordjar::decode::PairList(data)) {
    if (key == "EXIT") {
      direction = DirectionOrNorth(value);
    } else if (key == "OPEN") {
      open = recordjar::decode::Boolean(value);
    } else if (key == "RESET") {
      reset = recordjar::decode::Duration(value);
    } else if (key == "JITTER") {
      jitter = recordjar::decode::Duration(value);
    } else {
      VLOG("Door.unmarshal unknown attribute: {}: {}", text::Quote(key), text::Quote(value));
    }
  }
  return NewDoor(direction, open, reset, jitter);
}

bool Door::Opened() const { return state_ != nullptr && state_->open; }

bool Door::Closed() const { return state_ != nullptr && !state_->open; }

void Door::Open() { Change(true); }

void Door::Close() { Change(false); }

void Door::CancelPending(State& s) {
  if (s.cancel) {
    s.cancel.Close();
    s.cancel = event::Cancel();
  }
}

void Door::Change(bool open) {
  // Leaving before the cancel below keeps a pending return, with its due time, when the door is
  // already as wanted.
  if (state_ == nullptr || state_->open == open) return;
  State& s = *state_;
  CancelPending(s);
  s.open = open;
  // With init_open false, opening goes on to queue a return, while closing stops here with the old
  // one already cancelled. The queued command ends here too when it puts the door back, so returns
  // do not chain.
  if (s.reset + s.jitter == std::chrono::nanoseconds::zero() || s.open == s.init_open) return;
  has::Thing* self = Parent();
  has::ThingPtr thing = self != nullptr ? self->weak_from_this().lock() : nullptr;
  if (thing == nullptr) return;  // a door on no thing has no one to send the command
  // The command undoes the change just made. It is built before the next statement moves thing
  // away.
  std::string input = (open ? "CLOSE " : "OPEN ") + thing->UID();
  event::Queued queued = event::Queue(std::move(thing), input, s.reset, s.jitter);
  s.cancel = std::move(queued.cancel);
  s.due = queued.due;
}

void Door::OtherSide() {
  // The flag lives in the shared state, so once the pair is made a call from either side stops
  // here.
  if (state_ == nullptr || state_->other_side) return;
  has::Thing* self = Parent();
  // This exit comes before the flag is set, so a door given a parent later can still make its
  // other side.
  if (self == nullptr) {
    VLOG("Door attribute has no parent");
    return;
  }
  std::string name = has::FindName(self).Name("'door'");
  // Later calls do nothing, even when this one finds no place for the other side.
  state_->other_side = true;
  // The place is checked before the copy is made, so a door that cannot have another
  // side leaves no stray thing behind.
  has::Inventory* where = has::FindLocate(self).Where();
  if (where == nullptr) {
    VLOG("Parent of door {} is nowhere, cannot create other side", text::Quote(name));
    return;
  }
  has::Exits& exits = has::FindExits(where->Parent());
  if (!exits.Found()) {
    VLOG("Parent of door {} has no exits, cannot create other side", text::Quote(name));
    return;
  }
  has::Inventory* dest = exits.LeadsTo(direction_);
  if (dest == nullptr) {
    VLOG("There is no exit {} for Door {} to block, cannot add other side",
         text::Quote(ToName(direction_)), text::Quote(name));
    return;
  }

  has::ThingPtr copy = self->DeepCopy();
  // The copy's door at the same place among its doors as this one.
  std::vector<has::Door*> mine = self->FindAttrs<has::Door>();
  std::vector<has::Door*> theirs = copy->FindAttrs<has::Door>();
  for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    if (mine[i] != static_cast<has::Door*>(this)) continue;
    if (auto* other = dynamic_cast<Door*>(theirs[i])) {
      // Replaces the state the copy was made with, before the copy is placed in the far location.
      // The copy then shares the current position and any pending return. A door facing east, 2,
      // gets a copy facing west, 6.
      other->state_ = state_;
      other->direction_ = Return(direction_);
    }
    break;
  }
  dest->Add(copy);
  copy->SetOrigins();
  dest->Enable(copy);
}

// A freed door also reads as closed here, since Opened is false without a state.
std::string Door::Description() const { return Opened() ? "It is open." : "It is closed."; }

has::VetoPtr Door::Check(const has::ThingPtr&, has::Commands cmds) const {
  // MovesThrough has to accept cmds before cmds[0] is read below; an empty list gives no veto.
  if (state_ == nullptr || state_->open || !MovesThrough(cmds, direction_)) return nullptr;
  return BlockedExit(cmds[0], direction_, has::FindName(Parent()).Name("something"));
}

has::AttributePtr Door::Copy() const {
  // A freed door has no delays or initial state left to copy, so the result is a closed door
  // without a return.
  if (state_ == nullptr) return NewDoor(direction_, false, {}, {});
  return NewDoor(direction_, state_->init_open, state_->reset, state_->jitter);
}

text::tree::Node* Door::Dump(text::tree::Node* node) const {
  text::tree::Node* line = node->Append("{} - exit: {}", Header(), text::Quote(ToName(direction_)));
  if (state_ == nullptr) return line;
  const State& s = *state_;
  text::tree::Node* state_line =
      line->Branch()->Append("{} *attr.state - reset: {}, jitter: {}, initially open: {}, open: {}",
                             AddressOf(&s), text::Quote(text::DurationString(s.reset)),
                             text::Quote(text::DurationString(s.jitter)), s.init_open, s.open);
  auto left = s.due - event::Now();
  std::string due = "expired";
  // The due time outlives a cancelled event, so the time alone is not enough: a return cancelled
  // with 20 seconds left must show as expired.
  if (s.cancel.Pending() && left > decltype(left)::zero()) {
    // The cast drops the fraction, so 89.7 seconds left shows as 1m29s.
    due = text::DurationString(std::chrono::duration_cast<std::chrono::seconds>(left));
  }
  state_line->Branch()->Append("{} {} - due: {}", AddressOf(s.cancel.Addr()),
                               event::Cancel::kTypeName, due);
  return line;
}

void Door::Free() {
  // The cancel handle is inside the state, so it is closed before this side lets go of it. The
  // other side may still hold the state, and the return is cancelled for it as well.
  if (state_ != nullptr) CancelPending(*state_);
  state_.reset();
  attr::Attribute::Free();
}

std::pair<std::string, std::string> Door::Marshal() const {
  std::map<std::string, std::string> pairs = {{"exit", ToName(direction_)}};
  // A freed door writes only its exit, which Decode reads back as a closed door with no delays.
  if (state_ != nullptr) {
    pairs["reset"] = recordjar::encode::Duration(state_->reset);
    pairs["jitter"] = recordjar::encode::Duration(state_->jitter);
    pairs["open"] = recordjar::encode::Boolean(state_->init_open);
  }
  return {"door", recordjar::encode::PairList(pairs)};
}

bool Door::Pending() const { return state_ != nullptr && state_->cancel.Pending(); }

// Still gives the last queued time after that event is cancelled, so it means something only while
// Pending is true.
event::Time Door::Due() const { return state_ != nullptr ? state_->due : event::Time{}; }

}  // namespace veskar::attr
