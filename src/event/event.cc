#include "event/event.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "runtime/asio.h"

#include "config/config.h"
#include "log/log.h"
#include "runtime/mailbox.h"
#include "runtime/runtime.h"
#include "runtime/stacktrace.h"
#include "text/text.h"

namespace veskar::event {

using namespace std::chrono_literals;

namespace internal {

// A timer bound to the io_context's own executor: 48 bytes smaller than one with the
// type-erased default executor.
using Timer =
    asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, asio::io_context::executor_type>;

// A timer with room for the one wait operation it ever has outstanding, so a pending
// event costs no allocation beyond its slot and its record. Slots are what the cache
// of idle timers holds.
struct Slot {
  explicit Slot(runtime::Loop& loop) : timer(loop.Executor()) {}

  Timer timer;  // on its event's loop; only that loop's thread touches it
  // Asio's wait operation for our handler is 72 bytes on this platform (Boost.Asio
  // 1.81); a larger or more aligned one (another Asio version) falls back to the
  // heap. Aligned for pointers only, so the slot stays 144 bytes.
  alignas(void*) unsigned char op[72];
};
static_assert(sizeof(Slot) <= 144);

// Bits of Event::state.
enum : uint8_t {
  kClosed = 1,  // a handle was closed before the event decided its outcome
  kDone = 2,    // the handler has decided (fired or cancelled) and gave the slot back
};

// One queued event: what the handler needs and what handles share. The input and
// the name follow the record in the same allocation.
struct Event {
  std::atomic<uint32_t> refs{0};  // see intrusive_ptr_add_ref
  uint32_t input_size;
  uint32_t name_size;
  std::atomic<uint8_t> state{0};
  bool log;             // Debug.Events when the event was queued
  uint16_t loop;        // the index of the timer's loop in runtime::Loops()
  Slot* slot;           // the timer; touched only on its loop, and not after kDone
  has::ThingPtr thing;  // released when the handler has run

  std::string_view Input() const noexcept {
    return {reinterpret_cast<const char*>(this) + sizeof(Event), input_size};
  }
  std::string_view Name() const noexcept {
    return {reinterpret_cast<const char*>(this) + sizeof(Event) + input_size, name_size};
  }
};

static_assert(sizeof(Event) <= 40);

void intrusive_ptr_add_ref(Event* e) noexcept { e->refs.fetch_add(1, std::memory_order_relaxed); }

void intrusive_ptr_release(Event* e) noexcept {
  if (e->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  e->~Event();
  ::operator delete(e);
}

}  // namespace internal

namespace {

using internal::Event;
using internal::EventPtr;
using internal::kClosed;
using internal::kDone;
using internal::Slot;

// Idle timers kept for reuse.
constexpr std::size_t kCacheSize = 10;
// The longest wait, about a century: longer ones would overflow the clock.
constexpr int64_t kMaxSeconds = int64_t{100} * 366 * 24 * 3600;

ScriptFunc script;
FindNameFunc find_name;
ThingStringFunc thing_string;
std::function<void()> before_decide;  // for tests

std::atomic<int64_t> second_ns{std::chrono::nanoseconds(1s).count()};
std::atomic<std::size_t> pending{0};
std::atomic<std::size_t> timers_made{0};

// A loop's cache: a bounded stack of its idle slots, used only on that loop's
// thread, so it needs no lock. A taker finding it empty makes a new timer, a giver
// finding it full drops its own.
struct Cache {
  std::array<Slot*, kCacheSize> slots;
  std::atomic<std::size_t> count{0};  // atomic only for CachedTimersForTesting
};

Cache& CacheOf(const runtime::Loop& loop) {
  static Cache* caches = new Cache[runtime::Loops().size()];  // never destroyed
  return caches[loop.Index()];
}

// What another thread asks of a loop's timer: a wait to begin at due, or to be
// cancelled. The loop takes them in the order asked, so a wait begins before its
// cancel (a handle exists only once Queue has returned).
struct Request {
  EventPtr event;
  Time due;     // of a wait to begin
  bool cancel;  // a wait to cancel
};

void Arm(const EventPtr& e, Time due);

// On the loop: does what another thread asked.
void Deliver(Request& r) {
  if (!r.cancel) {
    Arm(r.event, r.due);
    return;
  }
  // After kDone the slot may serve another event already.
  if (!(r.event->state.load(std::memory_order_acquire) & kDone)) r.event->slot->timer.cancel();
}

// Sends r to loop's timers.
void Ask(runtime::Loop& loop, Request r) {
  static auto* inboxes = new runtime::Mailboxes<Request>(&Deliver);  // never destroyed
  inboxes->Of(loop).Send(std::move(r));
}

// A slot of loop; from its cache when the caller runs on loop.
Slot* TakeSlot(runtime::Loop& loop) {
  if (loop.InThisThread()) {
    Cache& c = CacheOf(loop);
    if (const std::size_t n = c.count.load(std::memory_order_relaxed); n > 0) {
      c.count.store(n - 1, std::memory_order_relaxed);
      return c.slots[n - 1];
    }
  }
  timers_made.fetch_add(1, std::memory_order_relaxed);
  return new Slot(loop);
}

// Keeps an idle slot for reuse, or frees it when the cache is full. On the slot's
// loop only.
void GiveSlot(Slot* slot) {
  Cache& c = CacheOf(*runtime::CurrentLoop());
  if (const std::size_t n = c.count.load(std::memory_order_relaxed); n < kCacheSize) {
    c.slots[n] = slot;
    c.count.store(n + 1, std::memory_order_relaxed);
    return;
  }
  delete slot;
}

std::string Name(const has::ThingPtr& thing, std::string_view dflt) {
  return find_name ? find_name(thing, dflt) : std::string(dflt);
}

std::string ThingString(const has::ThingPtr& thing) {
  if (thing_string) return thing_string(thing);
  return fmt::format("{}", fmt::ptr(thing.get()));
}

EventPtr NewEvent(has::ThingPtr thing, std::string_view input, std::string_view name, bool log) {
  void* memory = ::operator new(sizeof(Event) + input.size() + name.size());
  Event* e = new (memory) Event{.input_size = static_cast<uint32_t>(input.size()),
                                .name_size = static_cast<uint32_t>(name.size()),
                                .log = log,
                                .loop = 0,
                                .slot = nullptr,
                                .thing = std::move(thing)};
  char* tail = static_cast<char*>(memory) + sizeof(Event);
  std::memcpy(tail, input.data(), input.size());
  std::memcpy(tail + input.size(), name.data(), name.size());
  return EventPtr(e);
}

// Lends the slot's op storage to Asio for the wait operation.
template <class T>
struct SlotAllocator {
  using value_type = T;

  explicit SlotAllocator(Slot* s) noexcept : slot(s) {}
  template <class U>
  SlotAllocator(const SlotAllocator<U>& other) noexcept : slot(other.slot) {}

  T* allocate(std::size_t n) {
    if (n * sizeof(T) <= sizeof(slot->op) && alignof(T) <= alignof(void*)) {
      return reinterpret_cast<T*>(slot->op);
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept {
    if (static_cast<void*>(p) != static_cast<void*>(slot->op)) ::operator delete(p);
  }
  template <class U>
  bool operator==(const SlotAllocator<U>& other) const noexcept {
    return slot == other.slot;
  }

  Slot* slot;
};

void Run(Event* e);

// The completion handler of an event's wait; it holds the wait's reference, which
// goes when Asio destroys the handler after the call. Asio frees the wait operation
// before calling it, so the slot is idle from its first line on.
struct Waiter {
  using allocator_type = SlotAllocator<void>;
  allocator_type get_allocator() const noexcept { return allocator_type(event->slot); }

  void operator()(const boost::system::error_code& ec) const;

  EventPtr event;
};

void Waiter::operator()(const boost::system::error_code& ec) const {
  Event* e = event.get();
  // Whatever way the handler leaves, the event is finished: the thing is let go
  // (the handle may live on in an attribute).
  struct Finish {
    Event* e;
    ~Finish() {
      e->thing.reset();
      pending.fetch_sub(1, std::memory_order_release);
    }
  } finish{e};

  if (before_decide) before_decide();
  const uint8_t was = e->state.fetch_or(kDone, std::memory_order_acq_rel);
  Slot* slot = e->slot;
  if (was & kClosed) {
    GiveSlot(slot);
    // A timer that fired just as the handle was closed drops the event unseen.
    if (ec && e->log) {
      VLOG("Event cancelled for {}: {} Input: {}", ThingString(e->thing), text::Quote(e->Name()),
           text::Quote(e->Input()));
    }
    return;
  }
  const Time due = slot->timer.expiry();
  GiveSlot(slot);
  // Only the io_context's shutdown aborts a wait that no handle cancelled.
  if (ec) return;
  if (e->log) {
    VLOG("Event delivered (delayed {}) for {}: {} Input: {}", text::DurationString(Now() - due),
         ThingString(e->thing), text::Quote(e->Name()), text::Quote(e->Input()));
  }
  Run(e);
}

// Runs the event's line. A throw is logged and ends only this event, unless
// Debug.Panic asks for it to end the process.
void Run(Event* e) {
  if (!script) return;
  if (config::Debug.Panic) {
    script(e->thing, e->Input());
    return;
  }
  try {
    script(e->thing, e->Input());
  } catch (...) {
    VLOG("EVENT PANICKED {}: {} Input: {}", ThingString(e->thing), text::Quote(e->Name()),
         text::Quote(e->Input()));
    VLOG("{}: {}", runtime::ExceptionMessage(), runtime::ExceptionTrace());
  }
}

// Begins the event's wait, on its loop.
void Arm(const EventPtr& e, Time due) {
  if (e->state.load(std::memory_order_acquire) & kClosed) {
    // Closed before its wait began: decided at once.
    Waiter{e}(boost::system::error_code(asio::error::operation_aborted));
    return;
  }
  e->slot->timer.expires_at(due);
  e->slot->timer.async_wait(Waiter{e});
}

}  // namespace

bool Cancel::Close() noexcept {
  if (event_ == nullptr) return false;
  uint8_t s = event_->state.load(std::memory_order_acquire);
  do {
    if (s & (kClosed | kDone)) return false;
  } while (!event_->state.compare_exchange_weak(s, s | kClosed, std::memory_order_acq_rel,
                                                std::memory_order_acquire));
  // The line will never run: the handler sees kClosed. The timer is cancelled on its
  // own loop, so its wait ends now rather than at the due time; if it has already
  // fired, cancel finds no wait and the handler drops the event.
  runtime::Loop& loop = *runtime::Loops()[event_->loop];
  if (loop.InThisThread()) {
    event_->slot->timer.cancel();
    return true;
  }
  try {
    Ask(loop, {.event = event_, .due = {}, .cancel = true});
  } catch (...) {
    // No memory to ask: the event is dropped when it fires.
  }
  return true;
}

bool Cancel::Pending() const noexcept {
  return event_ != nullptr &&
         (event_->state.load(std::memory_order_acquire) & (kClosed | kDone)) == 0;
}

Queued Queue(has::ThingPtr thing, std::string_view input, std::chrono::nanoseconds delay,
             std::chrono::nanoseconds jitter) {
  const std::string name = Name(thing, "Unknown");
  const bool log = config::Debug.Events;

  int64_t extra = 0;
  const int64_t jitter_seconds = std::chrono::duration_cast<std::chrono::seconds>(jitter).count();
  if (jitter_seconds > 0) extra = config::RandomInt(jitter_seconds);
  const int64_t seconds =
      std::clamp(std::chrono::duration_cast<std::chrono::seconds>(delay).count() + extra,
                 int64_t{1}, kMaxSeconds);

  EventPtr e = NewEvent(std::move(thing), input, name, log);
  // An event stays on the loop it was queued on (a command's, an event's), or goes
  // to the loops in turn when queued off them.
  runtime::Loop& loop = runtime::HereOrNext();
  e->loop = static_cast<uint16_t>(loop.Index());
  Slot* slot = TakeSlot(loop);
  e->slot = slot;
  const Time due =
      Now() + std::chrono::nanoseconds(second_ns.load(std::memory_order_relaxed) * seconds);
  if (log) {
    VLOG("Event queued in {} for {}: {} Input: {}",
         text::DurationString(std::chrono::seconds(seconds)), ThingString(e->thing),
         text::Quote(name), text::Quote(input));
  }
  pending.fetch_add(1, std::memory_order_relaxed);
  if (loop.InThisThread()) {
    Arm(e, due);
  } else {
    // The timer is armed on its own loop; the request's reference keeps e alive.
    Ask(loop, {.event = e, .due = due, .cancel = false});
  }
  return {Cancel(std::move(e)), due};
}

std::size_t PendingCount() noexcept { return pending.load(std::memory_order_acquire); }

void SetScript(ScriptFunc f) { script = std::move(f); }
void SetFindName(FindNameFunc f) { find_name = std::move(f); }
void SetThingString(ThingStringFunc f) { thing_string = std::move(f); }

std::chrono::seconds SecondsUntil(Time due) noexcept {
  const std::chrono::nanoseconds left = due - Now();
  const int64_t second = second_ns.load(std::memory_order_relaxed);
  if (second == std::chrono::nanoseconds(1s).count()) {
    return std::chrono::round<std::chrono::seconds>(left);
  }
  return std::chrono::seconds(std::llround(static_cast<long double>(left.count()) / second));
}

void SetSecondForTesting(std::chrono::nanoseconds second) {
  second_ns.store(second.count(), std::memory_order_relaxed);
}

void SetBeforeDecideForTesting(std::function<void()> hook) { before_decide = std::move(hook); }

std::size_t CachedTimersForTesting() {
  std::size_t n = 0;
  for (runtime::Loop* loop : runtime::Loops()) {
    n += CacheOf(*loop).count.load(std::memory_order_relaxed);
  }
  return n;
}

std::size_t TimersMadeForTesting() { return timers_made.load(std::memory_order_relaxed); }

}  // namespace veskar::event
