// Body: the named slots of a thing that can hold, wear and wield items ("HAND",
// "HEAD", "FINGER", ...). Putting an item into use marks the slots it needs as used by
// it, with a usage bit telling how (holding, wearing, wielding).
//
// Thread safety: the body takes no lock of its own. Its slots are guarded by the
// inventory locks the caller holds (command processing or loading, with the owner's
// inventory locked or the world not yet shared).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/attribute.h"
#include "has/body.h"
#include "has/hooks.h"
#include "has/thing.h"

namespace veskar::attr {

// How a slot is used: an 8-bit set. Other bits carry no meaning and are never changed.
using UsageBits = uint8_t;
inline constexpr UsageBits kMissing = 1;   // the body part is missing and never used
inline constexpr UsageBits kWearing = 2;   // the item in the slot is worn
inline constexpr UsageBits kWielding = 4;  // ... wielded
inline constexpr UsageBits kHolding = 8;   // ... held
// The bits that say a slot is in use.
inline constexpr UsageBits kInUse = kWearing | kWielding | kHolding;

// The names of the set named bits, lowest first ("missing", "wearing", "wielding",
// "holding").
std::vector<std::string> UsageBitNames(UsageBits bits);

// The slot names of a pair list field "name→count" (Body, Holdable, Wearable,
// Wieldable): each name count times, the names in sorted order. A missing or
// non-numeric count means 1; a count of 0 or less gives no slot. Names keep a leading
// "!". A count above kMaxSlotCount is logged and taken as kMaxSlotCount, so a slip in
// a zone file cannot exhaust memory.
inline constexpr int kMaxSlotCount = 1000;
std::vector<std::string> DecodeSlots(std::string_view data);

class Body final : public Implements<Body, has::Body, has::SaveHook> {
 public:
  // One body part: its name, the item in it (null when free) and how it is used.
  struct Slot {
    std::string ref;
    has::ThingPtr used;
    UsageBits usage = 0;
  };

  // One slot per name, in order; a name beginning with "!" gives a missing slot under
  // the name without the "!".
  explicit Body(const std::vector<std::string>& names);
  explicit Body(std::vector<Slot> slots);

  // BODY: a pair list of slot name → count (see DecodeSlots); "!" names give missing
  // slots. Slots of one name stand together, the names in sorted order.
  static has::AttributePtr Decode(std::string_view data);

  // Put the item (the attribute's parent thing) into use with usage 8, 2 or 4: for
  // each slot name it needs, in order, the first free, present slot of that name takes
  // it. When some name finds no such slot the item is taken out of every slot it
  // occupies (also those it held before the call) and the result is false. An item
  // needing no slots is in use without occupying anything (true). A detached
  // attribute (no parent) gives false. Whether the item is already in use is not
  // checked: callers ask Using first.
  bool Hold(has::Holdable& item) override;
  bool Wear(has::Wearable& item) override;
  bool Wield(has::Wieldable& item) override;

  void Remove(const has::ThingPtr& item) override;
  void RemoveAll() override;

  std::vector<has::ThingPtr> Holding() const override;
  std::vector<has::ThingPtr> Wearing() const override;
  std::vector<has::ThingPtr> Wielding() const override;

  bool Using(const has::ThingPtr& item) const override;
  std::string Usage(const has::ThingPtr& item) const override;
  // The things in the slots named, each listed name matched by at most one occupied
  // slot: for each present slot in body order, the first remaining name equal to its
  // name is struck if the slot is in use, and its thing is taken. Each thing once, in
  // the order found.
  std::vector<has::ThingPtr> UsedBy(const std::vector<std::string>& names) const override;
  bool Has(const std::vector<std::string>& names) const override;

  // Before the owner is saved: adds an empty Holding, Wearing or Wielding to the owner
  // when a slot is used that way and the owner has none, so that the current use is
  // written (they marshal what the body uses, not their own references).
  void RunSaveHook() override;

  // The slots in order (for tests and dumps).
  const std::vector<Slot>& Slots() const { return slots_; }

  // The same slots, each with the same name, item and usage.
  has::AttributePtr Copy() const override;
  // "0x... *attr.Body" and one child per slot:
  // "*attr.slot - ref: \"HAND\", inuse: 0x... \"a sword\", usageBits: 00001000 [holding]"
  // for a used slot, "*attr.slot - ref: \"HAND\", usageBits: 00000000 []" otherwise.
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // RemoveAll, drops the slots, then clears the parent.
  void Free() override;
  // ("body", a pair list of name → count over all slots, missing ones as "!" name),
  // sorted: "!HAND→1 FOOT→2 HAND→1".
  std::pair<std::string, std::string> Marshal() const override;

 private:
  // Puts the parent of item into use with the usage bit (see Hold).
  bool Use(has::Slotable& item, UsageBits bit);
  // Frees the slots used by t.
  void RemoveThing(const has::Thing* t);
  // The distinct things in slots with the bit, in slot order.
  std::vector<has::ThingPtr> UsedWith(UsageBits bit) const;

  std::vector<Slot> slots_;
};

std::unique_ptr<Body> NewBody(const std::vector<std::string>& names);

// The 47 slot names of the standard body, in order: head and face, each arm from
// shoulder to thumb, the trunk, each leg down to the foot.
const std::vector<std::string>& StandardSlots();
// The body given to new players and to loaded players without one.
std::unique_ptr<Body> NewStandardBody();

}  // namespace veskar::attr
