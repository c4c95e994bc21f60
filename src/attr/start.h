// Start: marks a location where players may enter the world. Every Start made is
// kept in one process-wide registry, from which Pick chooses a location at random.
//
// Thread safety: the registry has its own lock, which serialises NewStart, Copy, Free
// and Pick; it is taken before (never inside) an attribute's lock.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "has/absent.h"
#include "has/places.h"

namespace veskar::attr {

class Start final : public Implements<Start, has::Start> {
 public:
  // Use NewStart, which registers the attribute.
  Start() = default;
  // Leaves the registry if Free has not already taken it out.
  ~Start() override;

  // START: a new registered Start; the value is ignored.
  static has::AttributePtr Decode(std::string_view data);

  // The inventory of a start location chosen uniformly at random from the registry,
  // or null when the registry is empty (or the chosen location has no inventory).
  // Ignores the receiver.
  has::Inventory* Pick() const override;

  // A new registered Start.
  has::AttributePtr Copy() const override;
  // "0x... *attr.Start".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // Leaves the registry (the others keep their order), then clears the parent.
  void Free() override;
  // "start" with an empty value.
  std::pair<std::string, std::string> Marshal() const override;
};

// A new Start, appended to the registry.
std::unique_ptr<Start> NewStart();

// Pick on the registry: what Start::Pick and the absent Start answer.
has::Inventory* PickStart();

// The number of Starts registered.
size_t StartCount();

// The absent Start, whose Pick chooses from the registry as a present one does.
// Installed by attr::Init.
class AbsentStart final : public has::AbsentStart {
 public:
  has::Inventory* Pick() const override { return PickStart(); }
};

// The object attr::Init installs as the absent Start.
AbsentStart& TheAbsentStart();

}  // namespace veskar::attr
