/*
 * Holds a fixed piece of description text and gathers the attributes of a thing that can describe
 * it. Decoding and copying both go through NewDescription, so each yields a new attribute with its
 * own string.
 */
#include "attr/description.h"

#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

DescriptionAttr::DescriptionAttr(std::string description) : description_(std::move(description)) {}

std::unique_ptr<DescriptionAttr> NewDescription(std::string description) {
  return std::make_unique<DescriptionAttr>(std::move(description));
}

has::AttributePtr DescriptionAttr::Decode(std::string_view data) {
  return NewDescription(recordjar::decode::String(data));
}

std::string DescriptionAttr::Description() const { return description_; }

has::AttributePtr DescriptionAttr::Copy() const { return NewDescription(description_); }

text::tree::Node* DescriptionAttr::Dump(text::tree::Node* node) const {
  return node->Append("{} - {}", Header(), text::Quote(description_));
}

std::pair<std::string, std::string> DescriptionAttr::Marshal() const {
  return {"description", recordjar::encode::Bytes(description_)};
}

std::vector<has::Description*> FindAllDescription(const has::Thing* t) {
  std::vector<has::Description*> out;
  if (t == nullptr) return out;
  std::vector<has::Description*> found = t->FindAttrs<has::Description>();
  out.reserve(found.size());
  // Description attributes go to the front as they are met, so the last one added
  // leads; the others keep their order behind them.
  for (has::Description* d : found) {
    // The cast tells this class from the other attributes with the capability, such as a Writing,
    // which fail it and go to the back. Found in the order A, Writing, B, the list grows from A to
    // A, Writing and ends as B, A, Writing.
    if (dynamic_cast<DescriptionAttr*>(d) != nullptr) {
      out.insert(out.begin(), d);
    } else {
      out.push_back(d);
    }
  }
  return out;
}

}  // namespace veskar::attr
