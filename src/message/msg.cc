#include "message/msg.h"

#include <algorithm>

namespace veskar::message {

std::pair<Buffers, Buffers> Buffers::Silent(bool silent) {
  std::pair<Buffers, Buffers> was;
  for (const Entry& e : entries_) {
    (e.second->Silent(silent) ? was.first : was.second).entries_.push_back(e);
  }
  return was;
}

Buffers Buffers::Filter(std::span<has::Inventory* const> inventories) const {
  Buffers out;
  for (has::Inventory* i : inventories) {
    if (Buffer* b = Find(i); b != nullptr && out.Find(i) == nullptr)
      out.entries_.emplace_back(i, b);
  }
  return out;
}

Buffer* Buffers::Find(const has::Inventory* i) const noexcept {
  if (i == nullptr) return nullptr;
  auto it =
      std::find_if(entries_.begin(), entries_.end(), [i](const Entry& e) { return e.first == i; });
  return it != entries_.end() ? it->second : nullptr;
}

void Buffers::Set(has::Inventory* i, Buffer* b) {
  for (Entry& e : entries_) {
    if (e.first == i) {
      e.second = b;
      return;
    }
  }
  entries_.emplace_back(i, b);
}

Msg::Msg() { sink_.Silent(true); }

Msg::~Msg() { Deallocate(); }

void Msg::Allocate(has::Inventory* where, std::span<has::Inventory* const> locks) {
  if (actor_ == nullptr) {
    actor_ = AcquireBuffer();
    actor_->OmitLF(true);
    participant_ = AcquireBuffer();
  }
  for (has::Inventory* i : locks) {
    if (i == nullptr || observers_.Find(i) != nullptr) continue;
    BufferPtr b = AcquireBuffer();
    b->Silent(i->Crowded());
    observers_.Set(i, b.get());
    held_.push_back(std::move(b));
  }
  observer_ = observers_.Find(where);
}

void Msg::Deallocate() {
  ReleaseBuffer(std::move(actor_));
  ReleaseBuffer(std::move(participant_));
  actor_.reset();
  participant_.reset();
  observer_ = nullptr;
  observers_.Clear();
  for (BufferPtr& b : held_) ReleaseBuffer(std::move(b));
  held_.clear();
  // A handler may have switched the sink on; it never keeps anything.
  sink_.Reset();
  sink_.Silent(true);
}

Buffer& Msg::Observers(const has::Inventory* i) noexcept {
  Buffer* b = observers_.Find(i);
  return b != nullptr ? *b : sink_;
}

}  // namespace veskar::message
