#include "attr/gender.h"

#include <array>

#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

struct GenderWord {
  std::string_view word;
  uint8_t gender;
};
// The accepted words, matched exactly.
constexpr std::array<GenderWord, 11> kGenderIndex = {{
    {"It", 0},
    {"MALE", 1},
    {"Male", 1},
    {"male", 1},
    {"M", 1},
    {"m", 1},
    {"FEMALE", 2},
    {"Female", 2},
    {"female", 2},
    {"F", 2},
    {"f", 2},
}};
constexpr std::array<std::string_view, 3> kGenderName = {"It", "Male", "Female"};

uint8_t GenderIndex(std::string_view word) {
  for (const GenderWord& g : kGenderIndex) {
    if (g.word == word) return g.gender;
  }
  return 0;
}

}  // namespace

GenderAttr::GenderAttr(std::string_view gender) : gender_(GenderIndex(gender)) {}

std::unique_ptr<GenderAttr> NewGender(std::string_view gender) {
  return std::make_unique<GenderAttr>(gender);
}

has::AttributePtr GenderAttr::Decode(std::string_view data) {
  return NewGender(recordjar::decode::String(data));
}

std::string GenderAttr::Gender() const { return std::string(kGenderName[gender_]); }

// Every name is also an accepted word for the same gender.
has::AttributePtr GenderAttr::Copy() const { return NewGender(kGenderName[gender_]); }

text::tree::Node* GenderAttr::Dump(text::tree::Node* node) const {
  return node->Append("{} - {}", Header(), text::Quote(kGenderName[gender_]));
}

std::pair<std::string, std::string> GenderAttr::Marshal() const {
  return {"gender", recordjar::encode::Keyword(kGenderName[gender_])};
}

}  // namespace veskar::attr
