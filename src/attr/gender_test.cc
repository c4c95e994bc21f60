#include "attr/gender.h"

#include <gtest/gtest.h>

#include "attr/thing.h"
#include "has/thing.h"

namespace veskar::attr {
namespace {

// Only the listed spellings are accepted; anything else is It.
TEST(GenderTest, Words) {
  struct Case {
    const char* word;
    const char* want;
  };
  const Case cases[] = {
      {"It", "It"},         {"MALE", "Male"},        {"Male", "Male"},
      {"male", "Male"},     {"M", "Male"},           {"m", "Male"},
      {"FEMALE", "Female"}, {"Female", "Female"},    {"female", "Female"},
      {"F", "Female"},      {"f", "Female"},         {"IT", "It"},
      {"it", "It"},         {"Woman", "It"},         {"mALE", "It"},
      {"", "It"},           {" female\n", "Female"},  // the field value is trimmed
  };
  for (const Case& c : cases) {
    auto g = GenderAttr::Decode(c.word);
    EXPECT_EQ(g->As<has::Gender>()->Gender(), c.want) << c.word;
  }
  has::Gender& absent = has::FindGender(NewThing());
  EXPECT_EQ(absent.Gender(), "It");
  EXPECT_EQ(absent.Marshal(), std::make_pair(std::string("gender"), std::string("IT")));
}

}  // namespace
}  // namespace veskar::attr
