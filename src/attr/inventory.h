// Inventory: the attribute that lets a thing hold things, in four lists (players,
// contents, narratives, disabled), each newest first, and the BRL that guards them.
//
// Ownership: the lists hold ThingPtr. The inventory frees the things in contents,
// narratives and disabled when it is freed, never its players (a player's thing
// belongs to its connection's front end). Where links back to an inventory are plain
// pointers; when an inventory is destroyed it clears the Where of whatever it still
// lists, so none is left dangling. Origins that name it learn that it is gone
// through its Alive flag (see Locate).
//
// Thread safety: no operation takes a lock except Lock and Unlock; the caller holds
// the BRL of this inventory's outermost inventory (and, for Move, the destination's).
// LockID may be read without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/attribute.h"
#include "attr/internal/brl.h"
#include "has/places.h"

namespace veskar::attr {

class Inventory final : public Implements<Inventory, has::Inventory> {
 public:
  // Four empty lists and a BRL with the next lock ID.
  Inventory();
  ~Inventory() override;

  // An INVENTORY field gives an empty inventory: its references are resolved by the
  // zone and player loaders, which add the things.
  static has::AttributePtr Decode(std::string_view data);

  // Puts t into disabled (newest) and places it here through its Locate, adding one
  // when it has none.
  void Add(const has::ThingPtr& t) override;
  void Enable(const has::ThingPtr& t) override;
  // Moves an enabled t to the head of disabled; nothing when it is not found.
  void Disable(const has::ThingPtr& t) override;
  // Clears t's Where and unlinks it from disabled (only a disabled thing is unlinked).
  void Remove(const has::ThingPtr& t) override;
  // Moves t, keeping its list and state, to the head of the same list of where.
  void Move(const has::ThingPtr& t, has::Inventory* where) override;

  // The first thing of players, contents, narratives (each oldest first) with the
  // alias; null when none.
  has::ThingPtr Search(std::string_view alias) const override;
  // As Search, over disabled.
  has::ThingPtr SearchDisabled(std::string_view alias) const override;
  has::ThingPtr SearchByRef(std::string_view ref) const override;

  // The lists' things, oldest first.
  std::vector<has::ThingPtr> Players() const override;
  void AppendPlayers(std::vector<const has::Thing*>& out) const override;
  void AppendContents(std::vector<const has::Thing*>& out) const override;
  std::vector<has::ThingPtr> Contents() const override;
  std::vector<has::ThingPtr> Narratives() const override;
  std::vector<has::ThingPtr> Disabled() const override;
  std::vector<has::ThingPtr> Everything() const override;

  std::string List() const override;
  // More players than the configured crowd size.
  bool Crowded() const override;
  bool Occupied() const override;
  bool Empty() const override;
  // Held, directly or through containers, by a player.
  bool Carried() const override;
  // The inventory at the top of the containment chain.
  has::Inventory* Outermost() override;

  void Lock() override { brl_.Lock(); }
  void Unlock() override { brl_.Unlock(); }
  uint64_t LockID() const override { return brl_.LockID(); }

  // True until the inventory is freed or destroyed, and readable from any task after
  // that: a thing's Locate keeps it with the thing's origin, so that a thing whose
  // origin has gone (a container without a reset of its own, junked) finds that it
  // has none instead of following a stale pointer.
  std::shared_ptr<const std::atomic<bool>> Alive() const { return alive_; }
  // A token that a unique thing whose origin is this inventory holds for as long as
  // it is not freed (see Locate), and the number of them held, wherever those things
  // are. Spawned copies hold none: they are freed when junked and need no way back.
  // Things given this origin, or freed, on another task meanwhile change the count; a
  // caller holding the locks of this inventory and of what it junks sees it exact or
  // too high (the only things that gain this origin are made inside it).
  std::shared_ptr<const void> Claim() const { return claim_; }
  size_t Claims() const { return static_cast<size_t>(claim_.use_count()) - 1; }

  // A new inventory with deep copies of contents, narratives (enabled) and disabled
  // (still disabled), each list walked newest first; players are not copied.
  has::AttributePtr Copy() const override;
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // Frees the things of contents, narratives and disabled, then clears the parent.
  // Alive turns false first.
  void Free() override;
  // "inventory": the keyword list of the UIDs of contents and narratives, and of
  // disabled prefixed with "!". Players are never written.
  std::pair<std::string, std::string> Marshal() const override;

 private:
  // A list of things in order of arrival. A vector: the lists are short and walked
  // far more often than changed, and walking a vector touches few cache lines.
  class Things {
   public:
    explicit Things(std::string_view label) : label_(label) {}
    void Add(has::ThingPtr t) { items_.push_back(std::move(t)); }
    // Unlinks t; false when it is not here.
    bool Remove(const has::ThingPtr& t);
    // Moves t to the newest end of to; false when it is not here.
    bool Move(const has::ThingPtr& t, Things& to);
    // Unlinks and returns the newest thing.
    has::ThingPtr TakeNewest();
    size_t Len() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    // Appends the things oldest first.
    void AppendOldestFirst(std::vector<has::ThingPtr>& out) const;
    void AppendOldestFirst(std::vector<const has::Thing*>& out) const;
    const std::vector<has::ThingPtr>& OldestFirst() const { return items_; }
    auto NewestFirst() const { return std::views::reverse(items_); }
    text::tree::Node* Dump(text::tree::Node* node) const;

   private:
    std::vector<has::ThingPtr>::iterator Find(const has::ThingPtr& t);
    std::string_view label_;
    std::vector<has::ThingPtr> items_;  // oldest first
  };

  // The enabled list that t belongs in, by its attributes.
  Things& Target(const has::ThingPtr& t);

  Things players_{"players"};
  Things contents_{"contents"};
  Things narratives_{"narratives"};
  Things disabled_{"disabled"};
  internal::BRL brl_;
  // Made once and never replaced, so it may be copied from any task.
  const std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  // Made once and never replaced, as alive_; only its count matters.
  const std::shared_ptr<const int> claim_ = std::make_shared<const int>(0);
};

// A new empty inventory.
std::unique_ptr<Inventory> NewInventory();
// A new inventory holding things, each added and enabled in order.
std::unique_ptr<Inventory> NewInventory(const std::vector<has::ThingPtr>& things);

}  // namespace veskar::attr
