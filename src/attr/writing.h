// Writing: text written on a thing, which READ shows. It also offers the description
// capability, so examining the thing says there is something to read.
//
// Thread safety: the text is fixed when the attribute is made, so any task may read it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "has/identity.h"

namespace veskar::attr {

// The class is WritingAttr because its main operation is called Writing.
class WritingAttr final : public Implements<WritingAttr, has::Writing, has::Description> {
 public:
  explicit WritingAttr(std::string writing);

  // WRITING: the value trimmed.
  static has::AttributePtr Decode(std::string_view data);

  // The text written on the thing.
  std::string Writing() const override;
  // Always "It has something written on it.".
  std::string Description() const override;

  // The same text.
  has::AttributePtr Copy() const override;
  // "... - \"Keep out!\"".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // ("writing", the text trimmed).
  std::pair<std::string, std::string> Marshal() const override;

 private:
  const std::string writing_;
};
using Writing = WritingAttr;

std::unique_ptr<WritingAttr> NewWriting(std::string writing);

}  // namespace veskar::attr
