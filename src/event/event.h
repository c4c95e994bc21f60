// The event queue: a command line run on behalf of a thing after a delay of whole
// seconds. The world changes by itself through these events: items reset and are
// cleaned away, doors close again, mobiles act.
//
// A pending event is a small reference-counted record and a steady_timer on one of
// the loops (runtime::Loops) waiting with a plain completion handler; no thread
// waits for it. An event queued on a loop (by a command or another event) stays on
// that loop; one queued off the loops goes to the loops in turn. When the timer
// fires, the handler runs the line through the Script hook on that loop's thread.
// The timer is touched only on its own loop: a cancel from another thread is posted
// there. Each loop keeps up to ten idle timers for reuse.
//
// Thread safety: Queue and Cancel may be used from any thread, and copies of one
// Cancel may be closed from several threads at once. The hooks are installed during
// start-up, before any event is queued, and read without locks afterwards.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/intrusive_ptr.hpp>

#include "has/thing.h"

namespace veskar::event {

// The clock of due times: monotonic, so the time left of an event is not moved by
// changes to the wall clock.
using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

namespace internal {
struct Event;
// The reference count of an event, for boost::intrusive_ptr: one reference per
// handle, one for the pending wait and one for each request on its way to the loop.
void intrusive_ptr_add_ref(Event* e) noexcept;
void intrusive_ptr_release(Event* e) noexcept;
using EventPtr = boost::intrusive_ptr<Event>;
}  // namespace internal

struct Queued;

// The handle of one pending event. Copies share the event; closing any copy cancels
// it. An empty handle (default-constructed, or moved from) stands for "no event".
class Cancel {
 public:
  // The type name printed in dumps next to the handle's address.
  static constexpr std::string_view kTypeName = "event.Cancel";

  Cancel() noexcept = default;

  // Cancels the event unless it has already fired or been cancelled. Returns true if
  // this call stopped it: its line will never run. Returns false when it had already
  // fired (the line is running or has run), was cancelled before, or for an empty
  // handle. Never waits for the event's line to finish.
  bool Close() noexcept;

  // Whether the event is still waiting: not fired and not cancelled.
  bool Pending() const noexcept;

  // Whether this handle holds an event.
  explicit operator bool() const noexcept { return event_ != nullptr; }

  // The address that identifies the event in dumps (null for an empty handle); the
  // same for every copy.
  const void* Addr() const noexcept { return event_.get(); }

 private:
  friend Queued Queue(has::ThingPtr, std::string_view, std::chrono::nanoseconds,
                      std::chrono::nanoseconds);
  explicit Cancel(internal::EventPtr event) noexcept : event_(std::move(event)) {}

  internal::EventPtr event_;
};

// What Queue returns: the handle and the time the event is due.
// `auto [cancel, due] = event::Queue(...)`.
struct Queued {
  Cancel cancel;
  Time due;
};

// Queues input to be run through the Script hook on behalf of thing after delay
// plus a random extra of 0 to jitter − 1 whole seconds (none when jitter is under
// two seconds). Both durations are cut to whole seconds and the wait is at least one
// second. Returns at once. The thing is kept alive until the event fires or is
// cancelled.
//
// With Debug.Events set (read now) the event logs "Event queued ...", and then
// "Event delivered ..." or "Event cancelled ...". If the line throws, the event logs
// "EVENT PANICKED ..." with the error and the stack of the throw, and the server
// carries on; with Debug.Panic set (read when the event fires) the exception is not
// caught and ends the process.
Queued Queue(has::ThingPtr thing, std::string_view input, std::chrono::nanoseconds delay,
             std::chrono::nanoseconds jitter);

// The time now on the clock of due times.
inline Time Now() noexcept { return Clock::now(); }

// The time from now until due in seconds of waiting, rounded to the nearest whole
// second; negative once due has passed. Counts the shortened second when a test has
// set one, so the time a caller keeps agrees with the waits Queue makes.
std::chrono::seconds SecondsUntil(Time due) noexcept;

// The number of events queued and not yet finished (waiting, or running their
// line); a cancelled event counts until its handler has run.
std::size_t PendingCount() noexcept;

// Hooks installed by higher packages at start-up.

// Runs a command line on behalf of a thing, like a command the thing typed, with
// scripted ($) words allowed. Installed by the command package. Without it, a
// delivered event does nothing.
using ScriptFunc = std::function<void(const has::ThingPtr& thing, std::string_view input)>;
void SetScript(ScriptFunc script);

// The name of a thing (its Name attribute's name, dflt when it has none), for log
// lines only. Installed by the attribute package. Without it, every name is dflt.
using FindNameFunc = std::function<std::string(const has::ThingPtr& thing, std::string_view dflt)>;
void SetFindName(FindNameFunc find_name);

// The String() form of a thing ("0xc000123 *attr.Thing - uid: #UID-7"), for log
// lines only. Installed by the attribute package. Without it, the thing's address.
using ThingStringFunc = std::function<std::string(const has::ThingPtr& thing)>;
void SetThingString(ThingStringFunc thing_string);

// For tests only.

// Makes every second of waiting last second instead (1s restores the default), so
// tests of timing run in milliseconds. Due times follow the shortened waits; log
// lines still show the whole seconds. Set it while no event is pending.
void SetSecondForTesting(std::chrono::nanoseconds second);

// Called by every event whose timer has fired (or been cancelled), just before the
// event decides whether it was cancelled: a test closes the handle here to cancel
// at the moment of firing. A null hook removes it. Set it while no event is pending.
void SetBeforeDecideForTesting(std::function<void()> hook);

// The number of idle timers in the loops' caches (at most ten each).
std::size_t CachedTimersForTesting();

// The number of timers made since the start of the process.
std::size_t TimersMadeForTesting();

}  // namespace veskar::event
