/*
 * A refused command and a reset drive one process-wide flag, and descriptions read it.
 * Kindle::Check looks up the command, swaps the flag on and, if the world was at rest, queues an
 * event for its thing; RunResetHook swaps it off. Kindled::Description reads the flag at each
 * call, so nothing has to be told of a change. The flag belongs to no single thing: with two
 * Kindle things, resetting either one rests the world for both.
 */
#include "attr/kindle.h"

#include <atomic>
#include <chrono>

#include "attr/vetoes.h"
#include "event/event.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

std::atomic<bool> kindled{false};

}  // namespace

bool WorldKindled() { return kindled.load(); }
bool KindleWorld(bool on) { return kindled.exchange(on); }

// --- Kindle ---

Kindle::Kindle(std::map<std::string, std::string, std::less<>> messages, std::string rest,
               std::string heard)
    : messages_(std::move(messages)), rest_(std::move(rest)), heard_(std::move(heard)) {}

std::unique_ptr<Kindle> NewKindle(std::map<std::string, std::string, std::less<>> messages,
                                  std::string rest, std::string heard) {
  return std::make_unique<Kindle>(std::move(messages), std::move(rest), std::move(heard));
}

has::AttributePtr Kindle::Decode(std::string_view data) {
  std::map<std::string, std::string, std::less<>> messages;
  std::string rest, heard;
  // Keys that differ only in case become one entry here, and the one visited later replaces the
  // earlier.
  for (auto& [key, msg] : recordjar::decode::KeyedStringList(data)) {
    std::string k = text::ToUpper(key);
    if (k.empty() || msg.empty()) continue;
    if (k == "REST") {
      rest = msg;
    } else if (k == "HEARD") {
      heard = msg;
    } else {
      messages[k] = msg;
    }
  }
  return NewKindle(std::move(messages), std::move(rest), std::move(heard));
}

has::VetoPtr Kindle::Check(const has::ThingPtr&, has::Commands cmds) const {
  // The order of cmds decides: for HIT, COMBAT with an entry for HIT, COMBAT is not looked up.
  for (const std::string& cmd : cmds) {
    auto it = messages_.find(cmd);
    if (it == messages_.end()) continue;
    // The exchange tests and sets in one step, so when two tasks race only one finds the world at
    // rest and queues the event; a separate load and store could announce it twice.
    if (KindleWorld(true)) return NewVeto(cmd, rest_.empty() ? it->second : rest_);
    // The line for every player is told by a command of its own: this one holds the
    // locks of one location only.
    has::Thing* self = Parent();
    // Without a parent or a live owner no event is queued, yet the world stays kindled and the
    // command is still refused.
    if (has::ThingPtr thing = self != nullptr ? self->weak_from_this().lock() : nullptr) {
      event::Queue(std::move(thing), "$KINDLED", std::chrono::nanoseconds::zero(),
                   std::chrono::nanoseconds::zero());
    }
    return NewVeto(cmd, it->second);
  }
  return nullptr;
}

void Kindle::RunResetHook() { KindleWorld(false); }

has::AttributePtr Kindle::Copy() const { return NewKindle(messages_, rest_, heard_); }

text::tree::Node* Kindle::Dump(text::tree::Node* node) const {
  text::tree::Node* line =
      node->Append("{} - kindles: {}, kindled: {}", Header(), messages_.size(), WorldKindled());
  text::tree::Node* branch = line->Branch();
  for (const auto& [cmd, msg] : messages_) {
    branch->Append("cmd: {}, msg: {}", text::Quote(cmd), text::Quote(msg));
  }
  branch->Append("rest: {}", text::Quote(rest_));
  branch->Append("heard: {}", text::Quote(heard_));
  return line;
}

std::pair<std::string, std::string> Kindle::Marshal() const {
  // REST and HEARD go back in as ordinary keys, which Decode separates again.
  std::map<std::string, std::string> pairs(messages_.begin(), messages_.end());
  if (!rest_.empty()) pairs["REST"] = rest_;
  if (!heard_.empty()) pairs["HEARD"] = heard_;
  return {"kindle", recordjar::encode::KeyedStringList(pairs)};
}

// --- Kindled ---

std::unique_ptr<Kindled> NewKindled(std::string text) {
  return std::make_unique<Kindled>(std::move(text));
}

std::string Kindled::Description() const { return WorldKindled() ? Text() : std::string(); }

text::tree::Node* Kindled::Dump(text::tree::Node* node) const {
  return node->Append("{} - {}, kindled: {}", Header(), text::Quote(Text()), WorldKindled());
}

}  // namespace veskar::attr
