// Description: the text shown when a thing is examined. FindAllDescription collects
// every attribute offering the description capability (Description, Door, Writing).
//
// Thread safety: the text is fixed when the attribute is made, so any task may read
// it. FindAllDescription takes the thing's read lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/attribute.h"
#include "has/identity.h"
#include "has/thing.h"

namespace veskar::attr {

// The class is DescriptionAttr because its main operation is called Description.
class DescriptionAttr final : public Implements<DescriptionAttr, has::Description> {
 public:
  explicit DescriptionAttr(std::string description);

  // DESCRIPTION: the value trimmed.
  static has::AttributePtr Decode(std::string_view data);

  std::string Description() const override;

  // The same text.
  has::AttributePtr Copy() const override;
  // "... - \"It is round.\"".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // ("description", the text with white space other than line feeds trimmed).
  std::pair<std::string, std::string> Marshal() const override;

 private:
  const std::string description_;
};
using Description = DescriptionAttr;

std::unique_ptr<DescriptionAttr> NewDescription(std::string description);

// Every attribute of t offering the description capability, in the order the look
// and examine commands print them: the Description attributes first, the one added
// last at the front, then the others (a door's state, "It has something written on
// it.") in attribute order. Empty for a null thing.
std::vector<has::Description*> FindAllDescription(const has::Thing* t);
inline std::vector<has::Description*> FindAllDescription(const has::ThingPtr& t) {
  return FindAllDescription(t.get());
}

}  // namespace veskar::attr
