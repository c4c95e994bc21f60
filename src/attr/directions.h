// Directions: the ten ways out of a location, as codes 0 to 9 (north, northeast,
// east, southeast, south, southwest, west, northwest, up, down), with the words
// players type for them and the names messages show.
//
// Thread safety: constants and pure functions only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veskar::attr {

// The number of directions; codes run from 0 to kDirections - 1.
inline constexpr uint8_t kDirections = 10;

// The code of a direction word: the short word (N, n) or the long one (NORTH, north,
// North) as it stands, or failing that the word trimmed and upper-cased (" nOrTh ").
// nullopt for anything else (the error "invalid direction").
std::optional<uint8_t> NormalizeDirection(std::string_view name);

// The code of a direction word read from a record: as NormalizeDirection, with 0
// (north) for a word that is no direction.
uint8_t DirectionOrNorth(std::string_view name);

// The direction's name ("north", "northeast", ... "down"); empty for a code above 9.
std::string ToName(uint8_t direction);

// The opposite direction: north and south, northeast and southwest, ..., up and down
// swap. A code above 9 is returned unchanged.
uint8_t Return(uint8_t direction);

}  // namespace veskar::attr
