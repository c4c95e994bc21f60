// The veto capability, by which an attribute refuses a command, and Veto, one such
// refusal (not an attribute).
//
// Thread safety: as each kind's implementation says; in general attribute state is
// guarded by the inventory locks the caller holds (BRL).
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "has/attribute.h"
#include "has/kind.h"

namespace veskar::has {

// One refusal of a command (not an attribute).
class Veto {
 public:
  virtual ~Veto() = default;
  // The upper-case command word refused.
  virtual std::string Command() const = 0;
  // Appends the veto's line to node and returns its node.
  virtual text::tree::Node* Dump(text::tree::Node* node) const = 0;
  // The message shown to the actor.
  virtual std::string Message() const = 0;
};
// A veto, or null for none.
using VetoPtr = std::shared_ptr<const Veto>;

// Command words passed to Vetoes::Check.
using Commands = std::span<const std::string>;

// The veto capability, offered by several kinds (Vetoes, Barrier, Door, Holdable,
// Player, Wearable, Wieldable).
class Vetoes : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kVetoes;
  // The veto of the first command word that has one, or null.
  virtual VetoPtr Check(const ThingPtr& actor, Commands cmds) const = 0;
  VetoPtr Check(const ThingPtr& actor, std::initializer_list<std::string> cmds) const {
    return Check(actor, Commands(cmds.begin(), cmds.size()));
  }
};

}  // namespace veskar::has
