// The kinds of attribute a thing may carry. A kind is a capability: an attribute
// class offers one or more kinds, and a thing is asked for a kind, never for a class.
//
// Thread safety: constants and pure functions only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veskar::has {

// Every kind of attribute, in the name order of the interfaces. The last three are
// the hooks a thing runs on load, reset and save; they are capabilities too, so the
// same matching finds them.
enum class Kind : uint8_t {
  kAction,
  kAlias,
  kBarrier,
  kBody,
  kCleanup,
  kDescription,
  kDoor,
  kExits,
  kGender,
  kHealth,
  kHoldable,
  kHolding,
  kInventory,
  kLocate,
  kName,
  kNarrative,
  kOnAction,
  kOnCleanup,
  kOnReset,
  kPlayer,
  kReset,
  kStart,
  kVetoes,
  kWearable,
  kWearing,
  kWieldable,
  kWielding,
  kWriting,
  kLoadHook,
  kResetHook,
  kSaveHook,
  kCount  // not a kind: the number of kinds
};

inline constexpr size_t kKindCount = static_cast<size_t>(Kind::kCount);

// A set of kinds, one bit per kind.
using KindSet = uint64_t;
static_assert(kKindCount <= 64, "KindSet has one bit per kind");

// The set holding only k.
constexpr KindSet KindBit(Kind k) noexcept { return KindSet{1} << static_cast<unsigned>(k); }

// The kind's name as the dumps print it ("Door" for the type name *attr.Door).
constexpr std::string_view KindName(Kind k) noexcept {
  constexpr std::array<std::string_view, kKindCount> kNames = {
      "Action",   "Alias",     "Barrier",  "Body",      "Cleanup",   "Description", "Door",
      "Exits",    "Gender",    "Health",   "Holdable",  "Holding",   "Inventory",   "Locate",
      "Name",     "Narrative", "OnAction", "OnCleanup", "OnReset",   "Player",      "Reset",
      "Start",    "Vetoes",    "Wearable", "Wearing",   "Wieldable", "Wielding",    "Writing",
      "LoadHook", "ResetHook", "SaveHook"};
  size_t i = static_cast<size_t>(k);
  return i < kKindCount ? kNames[i] : std::string_view("?");
}

}  // namespace veskar::has
