// Barrier: blocks one exit for some actors and not others, by their aliases. A
// barrier on a location is invisible; one on a thing (a guard, a gate) is named in
// the refusal.
//
// Thread safety: the settings never change after construction; Check reads the
// actor's aliases under the inventory locks the caller holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/attribute.h"
#include "has/places.h"
#include "has/vetoes.h"

namespace veskar::attr {

class Barrier final : public Implements<Barrier, has::Barrier, has::Vetoes> {
 public:
  // A barrier on the exit direction; both sets hold the given aliases upper-cased.
  Barrier(uint8_t direction, const std::vector<std::string>& allow,
          const std::vector<std::string>& deny);

  // BARRIER: a pair list with the keys EXIT (a direction word, north when it is not
  // one), ALLOW and DENY (comma-separated aliases). Other keys are logged and ignored.
  static has::AttributePtr Decode(std::string_view data);

  // The exit it blocks.
  uint8_t Direction() const { return direction_; }
  // The sets as sorted lists.
  std::vector<std::string> Allowed() const override;
  std::vector<std::string> Denied() const override;

  using has::Vetoes::Check;
  // Refuses a move through the barrier's exit (the first command word, a direction
  // word) to an actor with an alias in deny and none in allow; null otherwise.
  has::VetoPtr Check(const has::ThingPtr& actor, has::Commands cmds) const override;

  // The same direction and sets.
  has::AttributePtr Copy() const override;
  // "... - exit: \"north\", allow: 1 [\"GUARD\"], deny: 1 [\"PLAYER\"]".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // "barrier": a pair list of exit, allow and deny.
  std::pair<std::string, std::string> Marshal() const override;

 private:
  using Words = std::set<std::string, std::less<>>;
  uint8_t direction_;
  Words allow_;
  Words deny_;
};

std::unique_ptr<Barrier> NewBarrier(uint8_t direction, const std::vector<std::string>& allow,
                                    const std::vector<std::string>& deny);

}  // namespace veskar::attr
