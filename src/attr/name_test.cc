#include "attr/name.h"

#include <string>

#include <gtest/gtest.h>

#include "attr/init.h"
#include "attr/thing.h"
#include "has/thing.h"

namespace veskar::attr {
namespace {

// Only the exact articles followed by a space are made definite.
TEST(NameTest, TheNameArticles) {
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"a ball", "the ball"},
      {"A ball", "The ball"},
      {"an apple", "the apple"},
      {"An apple", "The apple"},
      {"AN APPLE", "THE APPLE"},
      {"some coins", "the coins"},
      {"Some coins", "The coins"},
      {"SOME COINS", "THE COINS"},
      {"a", "a"},      // no space after it
      {"a ", "the "},  // the space is kept, even at the end
      {"an", "an"},
      {"Sam", "Sam"},
      {"axe", "axe"},
      {"aN apple", "aN apple"},
      {"sOME coins", "sOME coins"},
      {"Ann", "Ann"},
      {"the ball", "the ball"},
      {" a ball", " a ball"},
      {"A  ball", "The  ball"},  // only the article is replaced
      {"", "nothing"},           // the preset, which has no article
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameAttr(c.name).TheName("nothing"), c.want) << c.name;
  }
}

// An empty name gives the preset, and the preset's article is made definite as well,
// whether the Name is present or absent.
TEST(NameTest, PresetWhenEmptyOrAbsent) {
  NameAttr empty("");
  EXPECT_EQ(empty.Name("Someone"), "Someone");
  EXPECT_EQ(empty.TheName("a stranger"), "the stranger");
  EXPECT_EQ(NameAttr("Bob").Name("Someone"), "Bob");

  Init();  // installs the absent Name
  auto t = NewThing();
  EXPECT_FALSE(has::FindName(t).Found());
  EXPECT_EQ(has::FindName(t).Name("something"), "something");
  EXPECT_EQ(has::FindName(t).TheName("a stranger"), "the stranger");
}

}  // namespace
}  // namespace veskar::attr
