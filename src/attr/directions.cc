/*
 * Turns direction words into codes and codes into names, and finds the opposite of a code. Words
 * are searched for in a table sorted at compile time, while a code indexes the array of names
 * directly, so both tables must use the same numbering.
 */
#include "attr/directions.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/text.h"

namespace veskar::attr {
namespace {

constexpr std::array<std::string_view, kDirections> kNames = {
    "north",     "northeast", "east",      "southeast", "south",
    "southwest", "west",      "northwest", "up",        "down"};

// Every accepted word with its code, sorted by word for a binary search: the short
// word in upper and lower case and the long word in upper, lower and title case.
constexpr std::array<std::pair<std::string_view, uint8_t>, 50> kIndex = [] {
  std::array<std::pair<std::string_view, uint8_t>, 50> index = {{
      {"N", 0},  {"n", 0},  {"NORTH", 0},     {"north", 0},     {"North", 0},
      {"NE", 1}, {"ne", 1}, {"NORTHEAST", 1}, {"northeast", 1}, {"Northeast", 1},
      {"E", 2},  {"e", 2},  {"EAST", 2},      {"east", 2},      {"East", 2},
      {"SE", 3}, {"se", 3}, {"SOUTHEAST", 3}, {"southeast", 3}, {"Southeast", 3},
      {"S", 4},  {"s", 4},  {"SOUTH", 4},     {"south", 4},     {"South", 4},
      {"SW", 5}, {"sw", 5}, {"SOUTHWEST", 5}, {"southwest", 5}, {"Southwest", 5},
      {"W", 6},  {"w", 6},  {"WEST", 6},      {"west", 6},      {"West", 6},
      {"NW", 7}, {"nw", 7}, {"NORTHWEST", 7}, {"northwest", 7}, {"Northwest", 7},
      {"U", 8},  {"u", 8},  {"UP", 8},        {"up", 8},        {"Up", 8},
      {"D", 9},  {"d", 9},  {"DOWN", 9},      {"down", 9},      {"Down", 9},
  }};
  // The binary search in Lookup needs this order; sorting here lets the rows above stay grouped by
  // code.
  std::sort(index.begin(), index.end());
  return index;
}();

std::optional<uint8_t> Lookup(std::string_view word) {
  auto it = std::lower_bound(kIndex.begin(), kIndex.end(), word,
                             [](const auto& entry, std::string_view w) { return entry.first < w; });
  // The search stops at the first entry not less than the word, which may be another word:
  // "northh" lands on "northwest", so equality must be checked too.
  if (it == kIndex.end() || it->first != word) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<uint8_t> NormalizeDirection(std::string_view name) {
  if (auto d = Lookup(name)) return d;
  return Lookup(text::ToUpper(text::TrimSpace(name)));
}

uint8_t DirectionOrNorth(std::string_view name) { return NormalizeDirection(name).value_or(0); }

std::string ToName(uint8_t direction) {
  return direction < kDirections ? std::string(kNames[direction]) : std::string();
}

uint8_t Return(uint8_t direction) {
  // Without this check 10 would come back as 11.
  if (direction >= kDirections) return direction;
  // Compass codes run clockwise, so opposites are four apart and flipping that bit swaps them: 1
  // gives 5 and 5 gives 1. Up and down, 8 and 9, differ only in the lowest bit.
  return direction > 7 ? direction ^ 1 : direction ^ 4;
}

}  // namespace veskar::attr
