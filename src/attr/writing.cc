#include "attr/writing.h"

#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

WritingAttr::WritingAttr(std::string writing) : writing_(std::move(writing)) {}

std::unique_ptr<WritingAttr> NewWriting(std::string writing) {
  return std::make_unique<WritingAttr>(std::move(writing));
}

has::AttributePtr WritingAttr::Decode(std::string_view data) {
  return NewWriting(recordjar::decode::String(data));
}

std::string WritingAttr::Writing() const { return writing_; }

std::string WritingAttr::Description() const { return "It has something written on it."; }

has::AttributePtr WritingAttr::Copy() const { return NewWriting(writing_); }

text::tree::Node* WritingAttr::Dump(text::tree::Node* node) const {
  return node->Append("{} - {}", Header(), text::Quote(writing_));
}

std::pair<std::string, std::string> WritingAttr::Marshal() const {
  return {"writing", recordjar::encode::String(writing_)};
}

}  // namespace veskar::attr
