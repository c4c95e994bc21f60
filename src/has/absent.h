// The default absent value of every kind: Found() is false, Copy() gives none, Free()
// does nothing, Is() works, and every reader answers its neutral value.
//
// A kind whose absent value must answer some questions as a present attribute would
// (the direction helpers of Exits, Start::Pick) installs a richer one at start-up with
// has::SetAbsent (has/attribute.h).
//
// Thread safety: the absent values keep no state; any thread may use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "has/attribute.h"
#include "has/kinds.h"
#include "text/tree/tree.h"

namespace veskar::has {

// The base set for the absent value of interface I.
template <class I>
class AbsentBase : public I {
 public:
  AttributePtr Copy() const override { return nullptr; }
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{} *attr.{}", fmt::ptr(static_cast<const void*>(nullptr)),
                        KindName(I::kKind));
  }
  bool Found() const noexcept override { return false; }
  void Free() override {}
  bool Is(const Attribute& a) const noexcept override { return a.Offers(I::kKind); }
  std::pair<std::string, std::string> Marshal() const override { return {}; }
  AttributePtr Unmarshal(std::string_view) const override { return nullptr; }
  Thing* Parent() const override { return nullptr; }
  void SetParent(Thing*) override {}
  KindSet Kinds() const noexcept override { return 0; }
  void* As(Kind) noexcept override { return nullptr; }
};

class AbsentAction : public AbsentBase<Action> {
 public:
  void Abort() override {}
  void Action() override {}
  void Resume() override {}
  void Suspend() override {}
};

class AbsentAlias : public AbsentBase<Alias> {
 public:
  std::vector<std::string> Aliases() const override { return {}; }
  bool HasAlias(std::string_view) const override { return false; }
  bool HasQualifier(std::string_view) const override { return false; }
  bool HasQualifierForAlias(std::string_view, std::string_view) const override { return false; }
  std::vector<std::string> Qualifiers() const override { return {}; }
};

class AbsentBarrier : public AbsentBase<Barrier> {
 public:
  std::vector<std::string> Allowed() const override { return {}; }
  std::vector<std::string> Denied() const override { return {}; }
};

class AbsentBody : public AbsentBase<Body> {
 public:
  bool Has(const std::vector<std::string>&) const override { return false; }
  bool Hold(Holdable&) override { return false; }
  std::vector<ThingPtr> Holding() const override { return {}; }
  void Remove(const ThingPtr&) override {}
  void RemoveAll() override {}
  std::string Usage(const ThingPtr&) const override { return {}; }
  std::vector<ThingPtr> UsedBy(const std::vector<std::string>&) const override { return {}; }
  bool Using(const ThingPtr&) const override { return false; }
  bool Wear(Wearable&) override { return false; }
  std::vector<ThingPtr> Wearing() const override { return {}; }
  bool Wield(Wieldable&) override { return false; }
  std::vector<ThingPtr> Wielding() const override { return {}; }
};

class AbsentCleanup : public AbsentBase<Cleanup> {
 public:
  void Abort() override {}
  bool Active() const override { return false; }
  void Cleanup() override {}
  void Resume() override {}
  void Suspend() override {}
};

// Only called on present attributes; the empty text keeps a stray call harmless.
class AbsentDescription : public AbsentBase<Description> {
 public:
  std::string Description() const override { return {}; }
};

class AbsentDoor : public AbsentBase<Door> {
 public:
  void Close() override {}
  bool Closed() const override { return false; }
  uint8_t Direction() const override { return 0; }
  void Open() override {}
  bool Opened() const override { return false; }
  void OtherSide() override {}
};

// The direction helpers answer nothing here; the Exits implementation installs an
// absent value that answers them as a present one does.
class AbsentExits : public AbsentBase<Exits> {
 public:
  void AutoLink(uint8_t, Inventory*) override {}
  void AutoUnlink(uint8_t) override {}
  Inventory* LeadsTo(uint8_t) const override { return nullptr; }
  void Link(uint8_t, Inventory*) override {}
  std::string List() const override { return "You can see no immediate exits from here."; }
  std::optional<uint8_t> NormalizeDirection(std::string_view) const override {
    return std::nullopt;
  }
  std::vector<Inventory*> Surrounding() const override { return {}; }
  std::string ToName(uint8_t) const override { return {}; }
  void Unlink(uint8_t) override {}
  std::vector<std::vector<Inventory*>> Within(int, Inventory*) const override { return {}; }
};

class AbsentGender : public AbsentBase<Gender> {
 public:
  std::string Gender() const override { return "It"; }
  std::pair<std::string, std::string> Marshal() const override { return {"gender", "IT"}; }
};

class AbsentHealth : public AbsentBase<Health> {
 public:
  void Adjust(int) override {}
  void AutoUpdate(bool) override {}
  void AppendPrompt(std::string&, PromptStyle) override {}
  std::pair<int, int> State() override { return {0, 0}; }
};

class AbsentHoldable : public AbsentBase<Holdable> {
 public:
  std::vector<std::string> Slots() const override { return {}; }
  bool IsHoldable() const override { return false; }
};

class AbsentHolding : public AbsentBase<Holding> {
 public:
  std::vector<std::string> Held() const override { return {}; }
};

class AbsentInventory : public AbsentBase<Inventory> {
 public:
  void Add(const ThingPtr&) override {}
  bool Carried() const override { return false; }
  std::vector<ThingPtr> Contents() const override { return {}; }
  bool Crowded() const override { return false; }
  void Disable(const ThingPtr&) override {}
  std::vector<ThingPtr> Disabled() const override { return {}; }
  bool Empty() const override { return true; }
  void Enable(const ThingPtr&) override {}
  std::vector<ThingPtr> Everything() const override { return {}; }
  std::string List() const override { return {}; }
  void Lock() override {}
  uint64_t LockID() const override { return 0; }
  void Move(const ThingPtr&, Inventory*) override {}
  std::vector<ThingPtr> Narratives() const override { return {}; }
  bool Occupied() const override { return false; }
  Inventory* Outermost() override { return nullptr; }
  std::vector<ThingPtr> Players() const override { return {}; }
  void AppendPlayers(std::vector<const Thing*>&) const override {}
  void AppendContents(std::vector<const Thing*>&) const override {}
  void Remove(const ThingPtr&) override {}
  ThingPtr Search(std::string_view) const override { return nullptr; }
  ThingPtr SearchByRef(std::string_view) const override { return nullptr; }
  ThingPtr SearchDisabled(std::string_view) const override { return nullptr; }
  void Unlock() override {}
};

class AbsentLocate : public AbsentBase<Locate> {
 public:
  Inventory* Origin() const override { return nullptr; }
  void SetOrigin(Inventory*) override {}
  void SetWhere(Inventory*) override {}
  Inventory* Where() const override { return nullptr; }
};

class AbsentName : public AbsentBase<Name> {
 public:
  std::string Name(std::string_view preset) const override { return std::string(preset); }
  // Until attr::Init installs the attribute package's absent Name, which makes the
  // preset's article definite as a present Name with an empty name does.
  std::string TheName(std::string_view preset) const override { return std::string(preset); }
};

class AbsentNarrative : public AbsentBase<Narrative> {
 public:
  void ImplementsNarrative() const override {}
};

class AbsentOnAction : public AbsentBase<OnAction> {
 public:
  std::string ActionText() const override { return {}; }
};

class AbsentOnCleanup : public AbsentBase<OnCleanup> {
 public:
  std::string CleanupText() const override { return {}; }
};

class AbsentOnReset : public AbsentBase<OnReset> {
 public:
  std::string ResetText() const override { return {}; }
};

class AbsentPlayer : public AbsentBase<Player> {
 public:
  PromptStyle SetPromptStyle(PromptStyle) override { return StyleNone; }
  size_t Write(std::string_view) override { return 0; }
  size_t WriteSegments(std::span<const Segment>) override { return 0; }
};

class AbsentReset : public AbsentBase<Reset> {
 public:
  void Abort() override {}
  bool IsSpawned() const override { return false; }
  void Reset() override {}
  void Resume() override {}
  ThingPtr Spawn() override { return nullptr; }
  bool Spawnable() const override { return false; }
  void Spawned() override {}
  void Suspend() override {}
  bool Unique() const override { return false; }
  bool Wait() const override { return false; }
};

// Pick uses the registry of start locations only; the Start implementation installs
// an absent value that picks from it.
class AbsentStart : public AbsentBase<Start> {
 public:
  Inventory* Pick() const override { return nullptr; }
};

class AbsentVetoes : public AbsentBase<Vetoes> {
 public:
  using Vetoes::Check;
  VetoPtr Check(const ThingPtr&, Commands) const override { return nullptr; }
};

class AbsentWearable : public AbsentBase<Wearable> {
 public:
  std::vector<std::string> Slots() const override { return {}; }
  bool IsWearable() const override { return false; }
};

class AbsentWearing : public AbsentBase<Wearing> {
 public:
  std::vector<std::string> Worn() const override { return {}; }
};

class AbsentWieldable : public AbsentBase<Wieldable> {
 public:
  std::vector<std::string> Slots() const override { return {}; }
  bool IsWieldable() const override { return false; }
};

class AbsentWielding : public AbsentBase<Wielding> {
 public:
  std::vector<std::string> Wielded() const override { return {}; }
};

class AbsentWriting : public AbsentBase<Writing> {
 public:
  std::string Writing() const override { return {}; }
};

namespace internal {
// AbsentOf<K> names AbsentK for every kind whose role (has/kind.h) gives it one.
#define VESKAR_HAS_ABSENT_FIND(K) \
  template <>                     \
  struct AbsentOf<K> {            \
    using type = Absent##K;       \
  };
#define VESKAR_HAS_ABSENT_ABSENT(K) VESKAR_HAS_ABSENT_FIND(K)
#define VESKAR_HAS_ABSENT_HOOK(K)
#define VESKAR_HAS_ABSENT(K, Role) VESKAR_HAS_ABSENT_##Role(K)
VESKAR_HAS_KINDS(VESKAR_HAS_ABSENT)
#undef VESKAR_HAS_ABSENT
#undef VESKAR_HAS_ABSENT_HOOK
#undef VESKAR_HAS_ABSENT_ABSENT
#undef VESKAR_HAS_ABSENT_FIND
}  // namespace internal

}  // namespace veskar::has
