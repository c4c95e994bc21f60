// Exits: makes a thing a location and links it to up to ten neighbouring locations,
// one per direction. Also answers which locations lie within a number of moves (how
// shouts and noises travel) and the direction helpers, which work on the absent
// value too.
//
// Thread safety: the links are guarded by the inventory locks the caller holds (the
// zone loader links the world before it is shared). Destinations are plain pointers
// that never own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/attribute.h"
#include "attr/directions.h"
#include "has/absent.h"
#include "has/places.h"

namespace veskar::attr {

class Exits final : public Implements<Exits, has::Exits> {
 public:
  // No links.
  Exits() = default;

  // EXITS or EXIT: an Exits with no links; the value is read by the zone loader, which
  // makes the links.
  static has::AttributePtr Decode(std::string_view data);

  void Link(uint8_t direction, has::Inventory* to) override;
  void Unlink(uint8_t direction) override;
  // Links direction to to, and the opposite direction of to's location back to this
  // one (when it is a location and this attribute has a parent with an inventory).
  void AutoLink(uint8_t direction, has::Inventory* to) override;
  // Unlinks direction and, when the location behind it leads straight back here in
  // the opposite direction, that link too.
  void AutoUnlink(uint8_t direction) override;
  has::Inventory* LeadsTo(uint8_t direction) const override;
  std::vector<has::Inventory*> Surrounding() const override;
  std::string List() const override;

  // The direction helpers (directions.h); they ignore the receiver.
  std::optional<uint8_t> NormalizeDirection(std::string_view name) const override;
  std::string ToName(uint8_t direction) const override;
  // Rings of locations by distance from from: ring 0 is [from], ring m the locations
  // first reached after m moves, each in the order found (breadth first, directions in
  // code order), each location only once. Always moves + 1 rings (a negative moves
  // counts as 0); a ring may be empty, and all are for a null from. Ignores the
  // receiver; the caller holds the locks of the locations walked.
  std::vector<std::vector<has::Inventory*>> Within(int moves, has::Inventory* from) const override;

  // The same links, to the same destinations.
  has::AttributePtr Copy() const override;
  // "... - north: 0x... \"name\", east: 0x... \"name\"".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // Clears every link, then the parent.
  void Free() override;
  // "exits" when more than one direction is linked, else "exit": a pair list of each
  // linked direction's name and the UID of its destination's thing.
  std::pair<std::string, std::string> Marshal() const override;

 private:
  std::array<has::Inventory*, kDirections> exits_{};  // null where there is no exit
};

// The absent Exits: no links, with the direction helpers and Within working as for a
// present one. Installed by attr::Init.
class AbsentExits final : public has::AbsentExits {
 public:
  std::optional<uint8_t> NormalizeDirection(std::string_view name) const override;
  std::string ToName(uint8_t direction) const override;
  std::vector<std::vector<has::Inventory*>> Within(int moves, has::Inventory* from) const override;
};

// The object attr::Init installs as the absent Exits.
AbsentExits& TheAbsentExits();

std::unique_ptr<Exits> NewExits();

}  // namespace veskar::attr
