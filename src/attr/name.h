// Name: the name a thing is shown by in listings and messages ("a small ball").
//
// Thread safety: the name is fixed when the attribute is made, so any task may read it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "has/absent.h"
#include "has/identity.h"

namespace veskar::attr {

// The class is NameAttr because its main operation is called Name (see has/kinds.h).
class NameAttr final : public Implements<NameAttr, has::Name> {
 public:
  explicit NameAttr(std::string name);

  // NAME: the value trimmed.
  static has::AttributePtr Decode(std::string_view data);

  // The name; preset when the name is empty.
  std::string Name(std::string_view preset) const override;
  // Name(preset) with a leading indefinite article made definite (DefiniteArticle).
  std::string TheName(std::string_view preset) const override;

  // The same name.
  has::AttributePtr Copy() const override;
  // "... - \"a ball\"".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // ("name", the name trimmed).
  std::pair<std::string, std::string> Marshal() const override;

 private:
  const std::string name_;
};
using Name = NameAttr;

std::unique_ptr<NameAttr> NewName(std::string name);

// text with its leading "a", "an" or "some" (in the cases "a"/"A", "an"/"An"/"AN",
// "some"/"Some"/"SOME") followed by a space replaced by "the" in the same case:
// "a ball" gives "the ball", "SOME COINS" gives "THE COINS". Any other text, "Sam",
// "axe" and "a" alone included, is returned unchanged.
std::string DefiniteArticle(std::string_view text);

// The absent Name: TheName(preset) makes the preset's article definite, as a present
// Name with an empty name does. Installed by Init.
class AbsentName final : public has::AbsentName {
 public:
  std::string TheName(std::string_view preset) const override { return DefiniteArticle(preset); }
};

}  // namespace veskar::attr
