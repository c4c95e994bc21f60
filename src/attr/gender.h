// Gender: a thing's grammatical gender, It, Male or Female.
//
// Thread safety: the value is fixed when the attribute is made, so any task may read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "has/identity.h"

namespace veskar::attr {

// The class is GenderAttr because its main operation is called Gender.
class GenderAttr final : public Implements<GenderAttr, has::Gender> {
 public:
  // The gender of a word: "It" gives It; "MALE", "Male", "male", "M", "m" give Male;
  // "FEMALE", "Female", "female", "F", "f" give Female; any other word (even "IT" or
  // "it") gives It.
  explicit GenderAttr(std::string_view gender);

  // GENDER: the value trimmed, read as the constructor does.
  static has::AttributePtr Decode(std::string_view data);

  std::string Gender() const override;

  // The same gender.
  has::AttributePtr Copy() const override;
  // "... - \"Female\"".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // ("gender", "IT", "MALE" or "FEMALE").
  std::pair<std::string, std::string> Marshal() const override;

 private:
  uint8_t gender_;  // 0 It, 1 Male, 2 Female
};
using Gender = GenderAttr;

std::unique_ptr<GenderAttr> NewGender(std::string_view gender);

}  // namespace veskar::attr
