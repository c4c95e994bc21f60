/*
 * Runs one cancellable countdown on the event queue and converts its settings to and from record
 * text. The state is either a queued event, held in cancel_ and due_at_, or a rest time in
 * due_in_. Queue clears the rest time and sets up the event, Suspend turns what is left back into
 * rest time, and Abort just drops the event.
 */
#include "attr/timed.h"

#include <algorithm>
#include <utility>

#include "attr/attribute.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

using namespace std::chrono_literals;

namespace {

// The time left until due, rounded to whole seconds; zero once due has passed.
Timed::Duration LeftUntil(event::Time due) {
  return std::max<Timed::Duration>(event::SecondsUntil(due), 0s);
}

}  // namespace

Timed::Duration Timed::Keep() const {
  // With 0.3s left, LeftUntil gives 0s; the floor makes it 1s, since zero would mean nothing to
  // resume.
  if (Pending()) return std::max<Duration>(LeftUntil(due_at_), 1s);
  return due_in_;
}

void Timed::Queue(has::ThingPtr thing, std::string_view input, Duration delay, Duration jitter) {
  // Runs before the null check so that a null thing still cancels. The delay is a copy, so Resume
  // can pass DueIn() although the next line clears it.
  Abort();
  due_in_ = 0s;
  if (thing == nullptr) return;
  auto [cancel, due] = event::Queue(std::move(thing), input, delay, jitter);
  cancel_ = std::move(cancel);
  // This time includes the jitter drawn, so later readings of the time left do too.
  due_at_ = due;
}

void Timed::Abort() {
  if (cancel_) cancel_.Close();
  cancel_ = event::Cancel();
  due_at_ = event::Time();
}

void Timed::Suspend() {
  // With no handle, as on a second Suspend in a row, the time already kept must survive; both
  // branches below overwrite it.
  if (!cancel_) return;
  // Close is true only when it stopped the event before it fired.
  if (cancel_.Close()) {
    due_in_ = std::max<Duration>(LeftUntil(due_at_), 1s);
  } else {
    due_in_ = 0s;
  }
  cancel_ = event::Cancel();
  due_at_ = event::Time();
}

void Timed::DumpDue(text::tree::Node* node) const {
  // Read once so that the source word matches the value chosen. Keep() asks again, and if the
  // event fires in between it returns due_in_, which Queue set to 0.
  const bool pending = Pending();
  node->Append("{} {} - due: {}, source: {}", AddressOf(cancel_.Addr()), event::Cancel::kTypeName,
               text::DurationString(pending ? Keep() : due_in_), pending ? "at" : "in");
}

std::map<std::string, std::string> Timed::MarshalPairs() const {
  std::map<std::string, std::string> pairs{
      {"after", recordjar::encode::Duration(after_)},
      {"jitter", recordjar::encode::Duration(jitter_)},
  };
  if (Duration keep = Keep(); keep > 0s) pairs["due_in"] = recordjar::encode::Duration(keep);
  return pairs;
}

text::tree::Node* DumpTimedLine(text::tree::Node* node, const std::string& header,
                                const Timed& timed) {
  text::tree::Node* line =
      node->Append("{} - after: {}, jitter: {}", header, text::DurationString(timed.After()),
                   text::DurationString(timed.Jitter()));
  timed.DumpDue(line->Branch());
  return line;
}

TimedFields DecodeTimed(std::string_view kind, std::string_view data, bool reset) {
  TimedFields f;
  for (const auto& [key, value] : recordjar::decode::PairList(data)) {
    if (key == "AFTER") {
      f.after = recordjar::decode::Duration(value);
    } else if (key == "JITTER") {
      f.jitter = recordjar::decode::Duration(value);
    } else if (key == "DUE-IN" || key == "DUE_IN") {
      f.due_in = recordjar::decode::Duration(value);
    } else if (reset && key == "SPAWN") {
      f.spawn = recordjar::decode::Boolean(value);
    } else if (reset && key == "WAIT") {
      f.wait = recordjar::decode::Boolean(value);
    } else {
      VLOG("{}.unmarshal unknown attribute: {}: {}", kind, text::Quote(key), text::Quote(value));
    }
  }
  return f;
}

has::ThingPtr Shared(has::Thing* parent) {
  // The parent must already be owned by a shared_ptr, or shared_from_this throws.
  return parent != nullptr ? parent->shared_from_this() : nullptr;
}

}  // namespace veskar::attr
