// Writing: text written on a thing, which READ shows. It also offers the description
// capability, so examining the thing says there is something to read.
//
// Thread safety: the text is fixed when the attribute is made, so any task may read it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/text_attr.h"
#include "has/identity.h"
#include "recordjar/encode/encode.h"

namespace veskar::attr {

// The class is WritingAttr because its main operation is called Writing.
// WRITING: the value trimmed; saved as "writing", the text trimmed. Dumped
// "... - \"Keep out!\"".
class WritingAttr final : public TextAttr<WritingAttr, "writing", &recordjar::encode::String,
                                          has::Writing, has::Description> {
 public:
  using TextAttr::TextAttr;

  // The text written on the thing.
  std::string Writing() const override { return Text(); }
  // Always "It has something written on it.".
  std::string Description() const override;
};
using Writing = WritingAttr;

std::unique_ptr<WritingAttr> NewWriting(std::string writing);

}  // namespace veskar::attr
