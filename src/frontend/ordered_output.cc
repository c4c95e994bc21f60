#include "frontend/ordered_output.h"

#include <algorithm>
#include <cstring>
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

// Whether data may hold a placeholder. Colour codes put ESC in nearly every write, so
// the rare second byte of the intro is looked for instead.
bool HasPlaceholder(std::string_view data) {
  static_assert(cmd::SaveTicket::kIntro.size() == 2);
  const char* p = data.data();
  const char* end = p + data.size();
  while ((p = static_cast<const char*>(std::memchr(p, cmd::SaveTicket::kIntro[1],
                                                   static_cast<size_t>(end - p)))) != nullptr) {
    if (p > data.data() && p[-1] == cmd::SaveTicket::kIntro[0]) return true;
    ++p;
  }
  return false;
}

}  // namespace

OrderedOutput::OrderedOutput(std::weak_ptr<has::Writer> to, std::optional<log::Conn> log)
    : to_(std::move(to)), log_(log) {}

size_t OrderedOutput::Write(std::string_view data) {
  std::vector<std::function<void()>> quiet;
  {
    std::lock_guard lock(mu_);
    if (held_.empty() && !HasPlaceholder(data)) {
      std::shared_ptr<has::Writer> to = to_.lock();
      return to ? to->Write(data) : 0;
    }
    held_.emplace_back(data);
    // The save may have ended before its placeholder arrived.
    quiet = ReleaseLocked();
  }
  for (auto& f : quiet) f();
  return data.size();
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
    held_.emplace_back(gate->Placeholder());
    gates_.push_back(gate->Id());
  }
  Expect(std::move(gate));
}

bool OrderedOutput::Pending() {
  std::lock_guard lock(mu_);
  return !held_.empty() || std::any_of(expected_.begin(), expected_.end(),
                                       [](const auto& t) { return !t->Outcome(); });
}

void OrderedOutput::WhenQuiet(std::function<void()> done) {
  {
    std::lock_guard lock(mu_);
    const bool busy = !held_.empty() || std::any_of(expected_.begin(), expected_.end(),
                                                    [](const auto& t) { return !t->Outcome(); });
    if (busy) {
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
    std::string& entry = held_.front();
    size_t at = entry.find(cmd::SaveTicket::kIntro);
    bool waiting = false;
    while (at != std::string::npos) {
      size_t len = 0;
      const uint64_t id =
          cmd::SaveTicket::ParsePlaceholder(std::string_view(entry).substr(at), &len);
      auto it = std::find_if(expected_.begin(), expected_.end(),
                             [id](const auto& t) { return t->Id() == id; });
      if (id == 0 || it == expected_.end()) {
        at = entry.find(cmd::SaveTicket::kIntro, at + 1);  // not ours: left as it is
        continue;
      }
      const std::optional<bool> outcome = (*it)->Outcome();
      if (!outcome) {
        waiting = true;
        break;
      }
      // SAVE sent the placeholder after the green colour; the reply brings its own.
      // A gate of HoldUntil stands for nothing.
      auto gate = std::find(gates_.begin(), gates_.end(), id);
      const bool is_gate = gate != gates_.end();
      if (is_gate) gates_.erase(gate);
      const std::string reply = is_gate ? std::string() : cmd::SaveTicket::Reply(*outcome);
      constexpr std::string_view kGreen = "\x1b[32m";
      size_t from = at, n = len;
      if (!is_gate && from >= kGreen.size() &&
          std::string_view(entry).substr(from - kGreen.size(), kGreen.size()) == kGreen) {
        from -= kGreen.size();
        n += kGreen.size();
      }
      entry.replace(from, n, reply);
      expected_.erase(it);
      at = entry.find(cmd::SaveTicket::kIntro, from + reply.size());
    }
    if (waiting) return {};
    if (to && !entry.empty()) to->Write(entry);
    held_.pop_front();
  }
  // A finished ticket stays until its placeholder comes, which may be after the
  // write has ended; only one still being written keeps the output busy.
  if (std::any_of(expected_.begin(), expected_.end(),
                  [](const auto& t) { return !t->Outcome(); })) {
    return {};
  }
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
