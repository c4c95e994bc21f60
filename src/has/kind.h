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

// Every kind of attribute, one line each, as X(Kind, Role), in the name order of the
// interfaces. The last three are the hooks a thing runs on load, reset and save; they
// are capabilities too, so the same matching finds them. Each line gives the value
// Kind::k<Kind>, its name in KindName, and by its role:
//   FIND    the default absent value Absent<Kind> (has/absent.h) and the finders
//           Find<Kind>(t) (has/thing.h);
//   ABSENT  the default absent value only: the finder belongs to the implementation
//           (FindHoldable gives a default holdable for an ordinary item);
//   HOOK    neither: hooks are only walked with FindAttrs.
// The interface (with its kKind) and its absent class are still written by hand.
#define VESKAR_HAS_KINDS(X) \
  X(Action, FIND)           \
  X(Alias, FIND)            \
  X(Barrier, FIND)          \
  X(Body, FIND)             \
  X(Cleanup, FIND)          \
  X(Description, FIND)      \
  X(Door, FIND)             \
  X(Exits, FIND)            \
  X(Gender, FIND)           \
  X(Health, FIND)           \
  X(Holdable, ABSENT)       \
  X(Holding, FIND)          \
  X(Inventory, FIND)        \
  X(Locate, FIND)           \
  X(Name, FIND)             \
  X(Narrative, FIND)        \
  X(OnAction, FIND)         \
  X(OnCleanup, FIND)        \
  X(OnReset, FIND)          \
  X(Player, FIND)           \
  X(Reset, FIND)            \
  X(Start, FIND)            \
  X(Vetoes, FIND)           \
  X(Wearable, FIND)         \
  X(Wearing, FIND)          \
  X(Wieldable, FIND)        \
  X(Wielding, FIND)         \
  X(Writing, FIND)          \
  X(LoadHook, HOOK)         \
  X(ResetHook, HOOK)        \
  X(SaveHook, HOOK)

// clang-format off
enum class Kind : uint8_t {
#define VESKAR_HAS_KIND_VALUE(K, Role) k##K,
  VESKAR_HAS_KINDS(VESKAR_HAS_KIND_VALUE)
#undef VESKAR_HAS_KIND_VALUE
  kCount  // not a kind: the number of kinds
};
// clang-format on

inline constexpr size_t kKindCount = static_cast<size_t>(Kind::kCount);

// A set of kinds, one bit per kind.
using KindSet = uint64_t;
static_assert(kKindCount <= 64, "KindSet has one bit per kind");

// The set holding only k.
constexpr KindSet KindBit(Kind k) noexcept { return KindSet{1} << static_cast<unsigned>(k); }

// The kind's name as the dumps print it ("Door" for the type name *attr.Door).
constexpr std::string_view KindName(Kind k) noexcept {
  constexpr std::array<std::string_view, kKindCount> kNames = {
#define VESKAR_HAS_KIND_NAME(K, Role) #K,
      VESKAR_HAS_KINDS(VESKAR_HAS_KIND_NAME)
#undef VESKAR_HAS_KIND_NAME
  };
  size_t i = static_cast<size_t>(k);
  return i < kKindCount ? kNames[i] : std::string_view("?");
}

}  // namespace veskar::has
