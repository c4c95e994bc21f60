// TextAttr: the base of the kinds whose whole state is one text, fixed when the
// attribute is made and saved under one field (Description, Kindled, OnCleanup, OnReset,
// Writing). A kind built on it adds only the operation that gives its text out, and
// overrides Dump when its line says more.
//
// Thread safety: the text is fixed when the attribute is made, so any task may read it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "recordjar/decode/decode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

// A field name given as a template argument: TextAttr<Self, "writing", ...>.
template <size_t N>
struct FieldName {
  // Implicit, so that the string literal itself is the argument.
  constexpr FieldName(const char (&s)[N]) { std::copy_n(s, N, chars); }
  constexpr std::string_view view() const { return {chars, N - 1}; }
  char chars[N];
};

// The base of an attribute class Self whose state is one text, saved as the field
// kField with Encode (recordjar::encode::String or Bytes), offering the kinds Primary
// and Others... (as Implements). Self inherits the constructor (`using TextAttr::TextAttr;`).
template <class Self, FieldName kField, auto Encode, class Primary, class... Others>
class TextAttr : public Implements<Self, Primary, Others...> {
 public:
  explicit TextAttr(std::string text) : text_(std::move(text)) {}

  // The field: the value trimmed.
  static has::AttributePtr Decode(std::string_view data) {
    return std::make_unique<Self>(recordjar::decode::String(data));
  }

  // The same text.
  has::AttributePtr Copy() const override { return std::make_unique<Self>(text_); }
  // "... - \"It is round.\"".
  text::tree::Node* Dump(text::tree::Node* node) const override {
    return node->Append("{} - {}", this->Header(), text::Quote(text_));
  }
  // (kField, the text encoded).
  std::pair<std::string, std::string> Marshal() const override {
    return {std::string(kField.view()), Encode(text_)};
  }

 protected:
  // The text the attribute was made with.
  const std::string& Text() const { return text_; }

 private:
  const std::string text_;
};

}  // namespace veskar::attr
