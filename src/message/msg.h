// The message buffers of one command: one for the actor, one for the participant (the
// other party of the action) and one per locked location for the observers there. A
// command writes its replies into these and the command pipeline delivers them when
// the command completes.
//
// Writes to a buffer that is not there (the observers of an inventory that is not
// locked, or of an actor that is nowhere) go to a silent sink and are dropped, so
// handlers never test whether a buffer exists.
//
// Thread safety: a Msg and its buffers belong to one command on one task; nothing here
// locks. The buffers themselves come from, and go back to, the shared pool
// (AcquireBuffer, ReleaseBuffer), which is safe from any thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "has/places.h"
#include "message/buffer.h"

namespace veskar::message {

// A map from inventory to the observers' buffer of that inventory. The map does not
// own its buffers (the Msg does); maps made by Silent and Filter name the same
// buffers. Entries keep the order in which they were added, so delivery follows the
// order of the command's locks.
class Buffers {
 public:
  using Entry = std::pair<has::Inventory*, Buffer*>;

  // Starts a yellow message on every buffer of the map.
  template <class... T>
  void SendInfo(const T&... texts) {
    for (const Entry& e : entries_) e.second->SendInfo(texts...);
  }

  // Sets every buffer's silent mode to silent. Returns the entries that were silent
  // before and those that were not, so that {first.Silent(true); second.Silent(false);}
  // puts every buffer back in its own previous mode.
  std::pair<Buffers, Buffers> Silent(bool silent);

  // A new map with the entries of the given inventories that are in this map, in the
  // order given; inventories without an entry (or given twice) are skipped.
  Buffers Filter(std::span<has::Inventory* const> inventories) const;
  Buffers Filter(std::initializer_list<has::Inventory*> inventories) const {
    return Filter(std::span<has::Inventory* const>(inventories.begin(), inventories.size()));
  }

  // The buffer of inventory i, or null when the map has none.
  Buffer* Find(const has::Inventory* i) const noexcept;
  // Adds (or replaces) the entry of i.
  void Set(has::Inventory* i, Buffer* b);
  // Drops every entry (the buffers are untouched).
  void Clear() noexcept { entries_.clear(); }

  size_t Size() const noexcept { return entries_.size(); }
  bool Empty() const noexcept { return entries_.empty(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }

 private:
  // A command locks a handful of locations, so a flat list beats a hash map here.
  std::vector<Entry> entries_;
};

// The buffers of one command.
class Msg {
 public:
  Msg();
  // Releases every buffer still held.
  ~Msg();
  Msg(const Msg&) = delete;
  Msg& operator=(const Msg&) = delete;

  // On first use (no actor buffer yet) acquires the actor buffer (with OmitLF set) and
  // the participant buffer. Then acquires a buffer for each inventory of locks that
  // has none yet, silent when that inventory is Crowded(). Finally points Observer at
  // the entry of where (none when where has no entry). Within one run of a command it
  // may be called again (to follow an actor that moved, or to add the buffer of a
  // container) and buffers already held keep what the run wrote. A run that ends by
  // asking for more locks keeps nothing: the command pipeline calls Deallocate at the
  // start of every run, so the next run starts with empty buffers and only the run
  // that completes is delivered. The caller holds the locks of every inventory in
  // locks.
  void Allocate(has::Inventory* where, std::span<has::Inventory* const> locks);
  // Releases every buffer to the pool and forgets them.
  void Deallocate();
  // Whether Allocate has run since the last Deallocate.
  bool Allocated() const noexcept { return actor_ != nullptr; }

  // The actor's messages (the silent sink before Allocate).
  Buffer& Actor() noexcept { return actor_ ? *actor_ : sink_; }
  // The participant's messages (the silent sink before Allocate).
  Buffer& Participant() noexcept { return participant_ ? *participant_ : sink_; }
  // The observers' buffer of the actor's own location (the silent sink when there is
  // none, for example when the actor is nowhere).
  Buffer& Observer() noexcept { return observer_ ? *observer_ : sink_; }
  // Whether the actor's location has an observers' buffer.
  bool HasObserver() const noexcept { return observer_ != nullptr; }
  // The observers' buffer of inventory i (the silent sink when i has none, because it
  // is not locked).
  Buffer& Observers(const has::Inventory* i) noexcept;
  // Every observers' buffer, by inventory.
  Buffers& Observers() noexcept { return observers_; }

  // Exchanges the actor and participant buffers (a nested command run as the
  // participant writes to the participant as its actor, and the other way round).
  void SwapActorParticipant() noexcept { std::swap(actor_, participant_); }

 private:
  BufferPtr actor_;
  BufferPtr participant_;
  Buffer* observer_ = nullptr;   // one of held_, or null
  Buffers observers_;            // by inventory, pointing into held_
  std::vector<BufferPtr> held_;  // the observers' buffers, owned
  Buffer sink_;                  // silent; stands in for every missing buffer
};

}  // namespace veskar::message
