#include "attr/description.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/name.h"
#include "attr/thing.h"
#include "attr/writing.h"
#include "has/thing.h"

namespace veskar::attr {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The texts of FindAllDescription, in order.
std::vector<std::string> Texts(const has::ThingPtr& t) {
  std::vector<std::string> out;
  for (has::Description* d : FindAllDescription(t)) out.push_back(d->Description());
  return out;
}

// Descriptions come first, the last added leading; other description lines keep their
// order behind them; attributes without the capability are left out.
TEST(DescriptionTest, FindAllDescriptionOrder) {
  auto sign = NewThing(NewWriting("Keep out!"), NewName("a sign"), NewDescription("A sign."));
  EXPECT_THAT(Texts(sign), ElementsAre("A sign.", "It has something written on it."));

  auto two = NewThing(NewDescription("First."), NewWriting("x"), NewDescription("Second."),
                      NewWriting("y"));
  EXPECT_THAT(Texts(two), ElementsAre("Second.", "First.", "It has something written on it.",
                                      "It has something written on it."));

  EXPECT_THAT(Texts(NewThing(NewName("a rock"))), IsEmpty());
  EXPECT_THAT(FindAllDescription(has::ThingPtr()), IsEmpty());
}

// A thing with only a Writing answers the description lookup with it.
TEST(DescriptionTest, WritingIsADescription) {
  auto note = NewThing(NewWriting("Meet me at noon."));
  EXPECT_EQ(has::FindDescription(note).Description(), "It has something written on it.");
  EXPECT_EQ(has::FindWriting(note).Writing(), "Meet me at noon.");
  EXPECT_EQ(has::FindWriting(NewThing()).Writing(), "");
}

}  // namespace
}  // namespace veskar::attr
