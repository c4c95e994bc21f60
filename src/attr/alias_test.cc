#include "attr/alias.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/thing.h"
#include "has/thing.h"

namespace veskar::attr {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// How each word of an ALIAS value is read.
TEST(AliasTest, WordsAndQualifiers) {
  struct Case {
    std::string value;
    std::vector<std::string> aliases, qualifiers;
  };
  const Case cases[] = {
      {"ball +red +small:box", {"BALL", "BOX"}, {"RED", "SMALL:BOX"}},
      {"Ball BALL ball", {"BALL"}, {}},
      {"+ +red", {}, {"RED"}},             // "+" alone is skipped
      {"red:ball", {"RED:BALL"}, {}},      // no plus: an alias as it stands
      {"+a:b:c", {}, {"A:B:C"}},           // two colons: a qualifier only
      {"+red: ball", {"BALL"}, {"RED:"}},  // no alias after the colon
      {"  ", {}, {}},
  };
  for (const Case& c : cases) {
    auto a = Alias::Decode(c.value);
    auto& alias = *a->As<has::Alias>();
    EXPECT_EQ(alias.Aliases(), c.aliases) << c.value;
    EXPECT_EQ(alias.Qualifiers(), c.qualifiers) << c.value;
  }
  // Built in code, words are upper-cased too.
  EXPECT_THAT(NewAlias({"ball", "+red:ball"})->Qualifiers(), ElementsAre("RED:BALL"));
}

// A red and a blue ball: RED fits only the ball it is bound to, SMALL fits every alias.
TEST(AliasTest, BoundQualifiers) {
  auto red = NewAlias({"BALL", "+RED:BALL", "+SMALL", "TOY"});
  auto blue = NewAlias({"+BLUE:BALL"});
  EXPECT_TRUE(red->HasAlias("BALL"));
  EXPECT_TRUE(blue->HasAlias("BALL"));  // the bound qualifier brings its alias
  EXPECT_FALSE(red->HasAlias("ball"));  // exact: callers pass upper case

  EXPECT_TRUE(red->HasQualifierForAlias("BALL", "RED"));
  EXPECT_FALSE(red->HasQualifierForAlias("TOY", "RED"));
  EXPECT_FALSE(red->HasQualifier("RED"));  // bound, not general
  EXPECT_FALSE(blue->HasQualifierForAlias("BALL", "RED"));
  EXPECT_TRUE(blue->HasQualifierForAlias("BALL", "BLUE"));
  EXPECT_TRUE(red->HasQualifier("SMALL"));
  EXPECT_FALSE(red->HasQualifierForAlias("BALL", "SMALL"));  // the matcher combines them

  has::Alias& absent = has::FindAlias(NewThing());
  EXPECT_FALSE(absent.HasAlias("BALL"));
  EXPECT_FALSE(absent.HasQualifierForAlias("BALL", "RED"));
  EXPECT_THAT(absent.Aliases(), IsEmpty());
}

// A thing can be named by its own UID, never by the UID of a thing its alias was
// copied from or moved away from.
TEST(AliasTest, UIDAlias) {
  auto first = NewThing(NewAlias({"BALL"}));
  has::Alias& alias = has::FindAlias(first);
  EXPECT_THAT(alias.Aliases(), ElementsAre(first->UID(), "BALL"));

  auto copy = first->Copy();
  EXPECT_THAT(has::FindAlias(copy).Aliases(), ElementsAre(copy->UID(), "BALL"));
  EXPECT_FALSE(has::FindAlias(copy).HasAlias(first->UID()));

  // Moved to another thing: only the new UID.
  auto second = NewThing();
  second->Add(first->Remove(alias));
  EXPECT_FALSE(alias.HasAlias(first->UID()));
  EXPECT_TRUE(alias.HasAlias(second->UID()));

  // Detached, and attached to a thing without a UID: no UID alias at all.
  auto temp = NewThing();
  temp->NotUnique();
  temp->Add(second->Remove(alias));
  EXPECT_THAT(alias.Aliases(), ElementsAre("BALL"));
}

// The field name follows the number of entries written, and the parent's UID is not
// written (a saved file gets its UIDs back when it is loaded).
TEST(AliasTest, MarshalNames) {
  struct Case {
    std::vector<std::string> words;
    std::string name, data;
  };
  const Case cases[] = {
      {{"BALL"}, "alias", "BALL"},
      {{"BALL", "+RED"}, "aliases", "+RED BALL"},
      {{"+RED:BALL"}, "aliases", "+RED:BALL BALL"},
      {{}, "alias", ""},
  };
  for (const Case& c : cases) {
    auto t = NewThing(NewAlias(c.words));
    auto [name, data] = has::FindAlias(t).Marshal();
    EXPECT_EQ(name, c.name) << c.data;
    EXPECT_EQ(data, c.data);
  }
}

}  // namespace
}  // namespace veskar::attr
