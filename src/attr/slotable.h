// Holdable, Wearable and Wieldable: an item's list of the body slots it needs to be
// held, worn or wielded ("HAND", "HAND" for a two-handed sword). Each also refuses
// JUNK while its item is in use on the actor's body. FindHoldable gives any ordinary
// item a one-hand holdable.
//
// Thread safety: the slot list never changes once made (copies share it), so any task
// may read it; Check reads the actor's body under the inventory locks the caller holds.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/attribute.h"
#include "has/body.h"
#include "has/thing.h"
#include "has/vetoes.h"

namespace veskar::attr {

// What the three kinds share. Self gives kField, the record field name it writes.
template <class Self, class Primary>
class SlotKind : public Implements<Self, Primary, has::Vetoes> {
 public:
  using SlotList = std::shared_ptr<const std::vector<std::string>>;

  // Needs one slot per entry of slots, in order.
  explicit SlotKind(std::vector<std::string> slots);
  explicit SlotKind(SlotList slots) : slots_(std::move(slots)) {}

  // The field: a pair list of slot name → count (DecodeSlots in attr/body.h).
  static has::AttributePtr Decode(std::string_view data);

  std::vector<std::string> Slots() const override { return *slots_; }

  using has::Vetoes::Check;
  // For the first command word "JUNK", when the actor's body uses this attribute's
  // item: a veto "You connot junk the sword while wielding it."; otherwise null.
  has::VetoPtr Check(const has::ThingPtr& actor, has::Commands cmds) const override;

  // A new attribute sharing the slot list.
  has::AttributePtr Copy() const override;
  // "... - slots: 2 [\"HAND\", \"HAND\"]".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // (kField, a pair list of slot name → count, sorted).
  std::pair<std::string, std::string> Marshal() const override;

 private:
  SlotList slots_;  // never null
};

class Holdable final : public SlotKind<Holdable, has::Holdable> {
 public:
  static constexpr std::string_view kField = "holdable";
  using SlotKind::SlotKind;
  bool IsHoldable() const override { return true; }
};

class Wearable final : public SlotKind<Wearable, has::Wearable> {
 public:
  static constexpr std::string_view kField = "wearable";
  using SlotKind::SlotKind;
  bool IsWearable() const override { return true; }
};

class Wieldable final : public SlotKind<Wieldable, has::Wieldable> {
 public:
  static constexpr std::string_view kField = "wieldable";
  using SlotKind::SlotKind;
  bool IsWieldable() const override { return true; }
};

std::unique_ptr<Holdable> NewHoldable(std::vector<std::string> slots);
std::unique_ptr<Wearable> NewWearable(std::vector<std::string> slots);
std::unique_ptr<Wieldable> NewWieldable(std::vector<std::string> slots);

// The thing's Holdable if it has one; otherwise, for a thing with no Body, a
// temporary Holdable needing one "HAND" slot whose parent is the thing (it is not
// added to the thing); otherwise (a creature that does not say it can be held) the
// absent Holdable. So any ordinary item can be held in one hand.
// Never null. The pointer owns only the temporary holdable; the thing's own and the
// absent one are not owned, so keep the thing while the result is used.
std::shared_ptr<has::Holdable> FindHoldable(const has::Thing* t);
inline std::shared_ptr<has::Holdable> FindHoldable(const has::ThingPtr& t) {
  return FindHoldable(t.get());
}

}  // namespace veskar::attr
