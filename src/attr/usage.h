// Holding, Wearing and Wielding: the references of the items in a thing's own
// inventory that it holds, wears or wields. When the thing is loaded or reset they put
// those items into use on its body; when it is saved they write what the body uses.
//
// Thread safety: the reference list never changes once made (copies share it). The
// hooks and Marshal read the owner's inventory and body under the inventory locks the
// caller holds (or before the world is shared).
#pragma once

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

// What the three kinds share. Self gives kField (the record field), kVerb ("hold"),
// kAdjective ("holdable"), and the statics Usable(item) (whether the item can be put
// to that use), Put(body, item) and InUse(body) (the things the body uses that way).
template <class Self, class Primary>
class UseKind : public Implements<Self, Primary, has::LoadHook, has::ResetHook> {
 public:
  using RefList = std::shared_ptr<const std::vector<std::string>>;

  explicit UseKind(std::vector<std::string> refs);
  explicit UseKind(RefList refs) : refs_(std::move(refs)) {}

  // The field: a keyword list of references.
  static has::AttributePtr Decode(std::string_view data);

  // After the owner is loaded: each referenced item of the owner's inventory is put
  // into use on its body. Logs, and carries on with the next reference, when the owner
  // has no body ("  \"a guard\", ref: \"GUARD\" - body not found, cannot hold items"),
  // when an item is not in the inventory ("..., holdable item not found in inventory,
  // ref: ...") and when it cannot be used that way ("... - \"a rock\", not a holdable
  // item, ref: ..."). An item the body already uses is left as it is, so that a
  // second hook or a second list naming it cannot put it into two slots.
  void RunLoadHook() override;
  // After the owner is reset: as RunLoadHook, silently; nothing without a body or an
  // inventory.
  void RunResetHook() override;

  // The references read.
  const std::vector<std::string>& Refs() const { return *refs_; }

  // A new attribute sharing the reference list.
  has::AttributePtr Copy() const override;
  // "... - [\"DAGGER\" \"SWORD\"]": the references read.
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // (kField, a keyword list of the UIDs of the things the owner's body uses that way
  // now): the body's use, not the references read.
  std::pair<std::string, std::string> Marshal() const override;

 private:
  // Puts the referenced items into use; logs the problems when loud.
  void PutIntoUse(bool loud);

  RefList refs_;  // never null
};

class Holding final : public UseKind<Holding, has::Holding> {
 public:
  static constexpr std::string_view kField = "holding";
  static constexpr std::string_view kVerb = "hold";
  static constexpr std::string_view kAdjective = "holdable";
  using UseKind::UseKind;
  std::vector<std::string> Held() const override { return Refs(); }
  // FindHoldable (an ordinary item can be held in one hand) and Body::Hold.
  static bool Usable(const has::ThingPtr& item);
  static void Put(has::Body& body, const has::ThingPtr& item);
  static std::vector<has::ThingPtr> InUse(const has::Body& body) { return body.Holding(); }
};

class Wearing final : public UseKind<Wearing, has::Wearing> {
 public:
  static constexpr std::string_view kField = "wearing";
  static constexpr std::string_view kVerb = "wear";
  static constexpr std::string_view kAdjective = "wearable";
  using UseKind::UseKind;
  std::vector<std::string> Worn() const override { return Refs(); }
  // The item's own Wearable and Body::Wear.
  static bool Usable(const has::ThingPtr& item);
  static void Put(has::Body& body, const has::ThingPtr& item);
  static std::vector<has::ThingPtr> InUse(const has::Body& body) { return body.Wearing(); }
};

class Wielding final : public UseKind<Wielding, has::Wielding> {
 public:
  static constexpr std::string_view kField = "wielding";
  static constexpr std::string_view kVerb = "wield";
  static constexpr std::string_view kAdjective = "wieldable";
  using UseKind::UseKind;
  std::vector<std::string> Wielded() const override { return Refs(); }
  // The item's own Wieldable and Body::Wield.
  static bool Usable(const has::ThingPtr& item);
  static void Put(has::Body& body, const has::ThingPtr& item);
  static std::vector<has::ThingPtr> InUse(const has::Body& body) { return body.Wielding(); }
};

std::unique_ptr<Holding> NewHolding(std::vector<std::string> refs);
std::unique_ptr<Wearing> NewWearing(std::vector<std::string> refs);
std::unique_ptr<Wielding> NewWielding(std::vector<std::string> refs);

}  // namespace veskar::attr
