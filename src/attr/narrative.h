// Narrative: the mark of fixed scenery. An inventory lists a narrative thing apart
// from its contents, and location listings leave it out, but it can still be named
// and examined.
//
// Thread safety: no state; any task may use it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "has/identity.h"

namespace veskar::attr {

class Narrative final : public Implements<Narrative, has::Narrative> {
 public:
  // NARRATIVE: any value, which is ignored.
  static has::AttributePtr Decode(std::string_view data);

  // Does nothing: the kind is what counts.
  void ImplementsNarrative() const override;

  has::AttributePtr Copy() const override;
  // The header alone.
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // ("narrative", "").
  std::pair<std::string, std::string> Marshal() const override;
};

std::unique_ptr<Narrative> NewNarrative();

}  // namespace veskar::attr
