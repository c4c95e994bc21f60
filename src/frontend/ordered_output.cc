#include "frontend/ordered_output.h"

#include <algorithm>
#include <unordered_map>

namespace veskar::frontend {
namespace {

// The OrderedOutput of each player in the game, by its thing.
struct Outputs {
  std::mutex mu;
  std::unordered_map<const has::Thing*, std::weak_ptr<OrderedOutput>> by_thing;  // Guarded by mu.
};

Outputs& TheOutputs() {
  static Outputs* outputs = new Outputs();  // never destroyed
  return *outputs;
}

}  // namespace

OrderedOutput::OrderedOutput(std::weak_ptr<has::Writer> to, std::optional<log::Conn> log)
    : to_(std::move(to)), log_(log) {}

size_t OrderedOutput::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  if (held_.empty()) {
    std::shared_ptr<has::Writer> to = to_.lock();
    return to ? to->Write(data) : 0;
  }
  // Nothing here can let the front write go: that waits for its Later.
  held_.emplace_back().push_back({std::string(data), nullptr});
  return data.size();
}

size_t OrderedOutput::WriteShared(const has::SharedText& text, std::string_view tail) {
  {
    std::lock_guard lock(mu_);
    if (held_.empty()) {
      std::shared_ptr<has::Writer> to = to_.lock();
      return to ? to->WriteShared(text, tail) : 0;
    }
  }
  // Held: joined into one text, which Write holds like any other (or passes on, if
  // what held it has gone meanwhile).
  return has::Writer::WriteShared(text, tail);
}

void OrderedOutput::Push() {
  std::shared_ptr<has::Writer> to;
  {
    std::lock_guard lock(mu_);
    if (!held_.empty()) return;
    to = to_.lock();
  }
  if (to != nullptr) to->Push();
}

size_t OrderedOutput::WriteSegments(std::span<const has::Segment> segments) {
  HeldWrite write;
  write.reserve(segments.size());
  size_t bytes = 0;
  for (const has::Segment& s : segments) {
    write.push_back({std::string(s.text), s.later});
    bytes += s.text.size();
  }
  std::vector<std::shared_ptr<has::Later>> untold;  // pending, and no save of ours
  std::vector<std::function<void()>> quiet;
  {
    std::lock_guard lock(mu_);
    for (const has::Segment& s : segments) {
      if (s.later == nullptr || s.later->Text()) continue;
      const bool told = std::any_of(expected_.begin(), expected_.end(), [&](const auto& t) {
        return static_cast<const has::Later*>(t.get()) == s.later.get();
      });
      if (!told) untold.push_back(s.later);
    }
    held_.push_back(std::move(write));
    // The save may have ended before its reply was delivered.
    quiet = ReleaseLocked();
  }
  for (auto& f : quiet) f();
  // A Later that came without Expect still lets the output go once it is known.
  for (const auto& later : untold) later->Then([self = shared_from_this()] { self->Release(); });
  return bytes;
}

void OrderedOutput::Expect(std::shared_ptr<cmd::SaveTicket> ticket) {
  {
    std::lock_guard lock(mu_);
    expected_.push_back(ticket);
  }
  ticket->Then([self = shared_from_this()] { self->Release(); });
}

void OrderedOutput::HoldUntil(std::shared_ptr<cmd::SaveTicket> gate) {
  {
    std::lock_guard lock(mu_);
    held_.emplace_back().push_back({std::string(), gate, false});
  }
  Expect(std::move(gate));
}

bool OrderedOutput::SavingLocked() const {
  return std::any_of(expected_.begin(), expected_.end(),
                     [](const auto& t) { return !t->Outcome(); });
}

bool OrderedOutput::Pending() {
  std::lock_guard lock(mu_);
  return !held_.empty() || SavingLocked();
}

void OrderedOutput::WhenQuiet(std::function<void()> done) {
  {
    std::lock_guard lock(mu_);
    if (!held_.empty() || SavingLocked()) {
      quiet_.push_back(std::move(done));
      return;
    }
  }
  done();
}

void OrderedOutput::Release() {
  std::vector<std::function<void()>> quiet;
  {
    std::lock_guard lock(mu_);
    quiet = ReleaseLocked();
  }
  for (auto& f : quiet) f();
}

std::vector<std::function<void()>> OrderedOutput::ReleaseLocked() {
  std::shared_ptr<has::Writer> to = to_.lock();
  while (!held_.empty()) {
    HeldWrite& write = held_.front();
    for (Segment& s : write) {
      if (s.later == nullptr) continue;
      std::optional<std::string> text = s.later->Text();
      if (!text) return {};  // this write, and every one after it, waits
      if (s.shown) s.text = std::move(*text);
      s.later.reset();
    }
    if (write.size() == 1) {
      if (to && !write[0].text.empty()) to->Write(write[0].text);
    } else {
      std::string joined;
      for (const Segment& s : write) joined += s.text;
      if (to && !joined.empty()) to->Write(joined);
    }
    held_.pop_front();
  }
  std::erase_if(expected_, [](const auto& t) { return t->Outcome().has_value(); });
  if (!expected_.empty()) return {};  // a save still being written keeps the output busy
  return std::exchange(quiet_, {});
}

std::shared_ptr<OrderedOutput> OutputOf(const has::Thing* thing) {
  Outputs& o = TheOutputs();
  std::lock_guard lock(o.mu);
  auto it = o.by_thing.find(thing);
  return it == o.by_thing.end() ? nullptr : it->second.lock();
}

void SetOutputOf(const has::Thing* thing, std::shared_ptr<OrderedOutput> output) {
  Outputs& o = TheOutputs();
  std::lock_guard lock(o.mu);
  if (output) {
    o.by_thing[thing] = output;
  } else {
    o.by_thing.erase(thing);
  }
}

}  // namespace veskar::frontend
