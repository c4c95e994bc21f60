// Vetoes: per-command refusals ("GET" → "It is nailed down."), and FindAllVetoes, which
// collects every attribute offering the veto capability (Vetoes, Barrier, Door,
// Holdable, Player, Wearable, Wieldable) for the commands that can be refused; and the
// refusal of a move through a blocked exit, which Barrier and Door share.
//
// Thread safety: the map is guarded by the inventory locks the caller holds; a Veto
// never changes once made. FindAllVetoes takes the thing's read lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/attribute.h"
#include "has/thing.h"
#include "has/vetoes.h"

namespace veskar::attr {

// One refusal: a command word and the message shown to the actor.
class Veto final : public has::Veto {
 public:
  // The command is upper-cased, as every caller passes it.
  Veto(std::string_view cmd, std::string msg);

  std::string Command() const override;
  // "0x... *attr.Veto - cmd: \"GET\", msg: \"It is nailed down.\"".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  std::string Message() const override;

 private:
  const std::string cmd_;
  const std::string msg_;
};

has::VetoPtr NewVeto(std::string_view cmd, std::string msg);

// Whether cmds starts with a word for exit direction: a move through it.
bool MovesThrough(has::Commands cmds, uint8_t direction);

// The refusal of a move (command word cmd) through exit direction, under the move's
// word: "You cannot go <direction>, <what> is blocking your way.".
has::VetoPtr BlockedExit(std::string_view cmd, uint8_t direction, std::string_view what);

class Vetoes final : public Implements<Vetoes, has::Vetoes> {
 public:
  // Keyed by each veto's command; a later veto for a command replaces an earlier one.
  // Null vetoes are skipped.
  explicit Vetoes(const std::vector<has::VetoPtr>& vetoes);

  // VETO or VETOES: a keyed string list of command and message. Entries with an empty
  // command or message are dropped.
  static has::AttributePtr Decode(std::string_view data);

  using has::Vetoes::Check;
  // The veto of the first of cmds, in order, that has one (commands compared exactly);
  // null when none has.
  has::VetoPtr Check(const has::ThingPtr& actor, has::Commands cmds) const override;

  // A new veto for each entry.
  has::AttributePtr Copy() const override;
  // "... - vetoes: 2" and a branch with each veto's line.
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // Empties the map and clears the parent.
  void Free() override;
  // A keyed string list of command → message, named "vetoes" for more than one veto,
  // else "veto".
  std::pair<std::string, std::string> Marshal() const override;

 private:
  // Sorted by command, so that dumps do not change from run to run.
  std::map<std::string, has::VetoPtr, std::less<>> vetoes_;
};

std::unique_ptr<Vetoes> NewVetoes(const std::vector<has::VetoPtr>& vetoes);

// Every attribute of t that may refuse a command, in attribute order; the commands
// ask each in turn and stop at the first veto. Empty for a null thing.
std::vector<has::Vetoes*> FindAllVetoes(const has::Thing* t);
inline std::vector<has::Vetoes*> FindAllVetoes(const has::ThingPtr& t) {
  return FindAllVetoes(t.get());
}

}  // namespace veskar::attr
