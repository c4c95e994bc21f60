#include "attr/narrative.h"

#include "text/tree/tree.h"

namespace veskar::attr {

std::unique_ptr<Narrative> NewNarrative() { return std::make_unique<Narrative>(); }

has::AttributePtr Narrative::Decode(std::string_view) { return NewNarrative(); }

void Narrative::ImplementsNarrative() const {}

has::AttributePtr Narrative::Copy() const { return NewNarrative(); }

text::tree::Node* Narrative::Dump(text::tree::Node* node) const {
  return node->Append("{}", Header());
}

std::pair<std::string, std::string> Narrative::Marshal() const { return {"narrative", ""}; }

}  // namespace veskar::attr
