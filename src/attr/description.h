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

#include "attr/text_attr.h"
#include "has/identity.h"
#include "has/thing.h"
#include "recordjar/encode/encode.h"

namespace veskar::attr {

// The class is DescriptionAttr because its main operation is called Description.
// DESCRIPTION: the value trimmed; saved as "description", the text with white space
// other than line feeds trimmed. Dumped "... - \"It is round.\"".
class DescriptionAttr final
    : public TextAttr<DescriptionAttr, "description", &recordjar::encode::Bytes, has::Description> {
 public:
  using TextAttr::TextAttr;

  std::string Description() const override { return Text(); }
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
