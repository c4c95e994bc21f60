#include "attr/start.h"

#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/exits.h"
#include "attr/fake_kinds_test.h"
#include "attr/init.h"
#include "attr/inventory.h"
#include "attr/thing.h"
#include "config/config.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using ::testing::MatchesRegex;
using testing::Named;

has::ThingPtr StartLocation(std::string name) {
  return NewThing(Named(std::move(name)), NewInventory(), NewExits(), NewStart());
}

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Init();
    config::SeedRandom(7);
    ASSERT_EQ(StartCount(), 0u) << "a test left a Start registered";
  }
};

// Pick chooses among every registered start location, and the absent Start picks
// just the same (game entry asks it); with none registered there is nothing to pick.
TEST_F(StartTest, PickFromRegistry) {
  has::Start& absent = has::FindStart(static_cast<has::Thing*>(nullptr));
  EXPECT_FALSE(absent.Found());
  EXPECT_EQ(absent.Pick(), nullptr);

  auto a = StartLocation("a"), b = StartLocation("b"), c = StartLocation("c");
  std::set<has::Inventory*> picked;
  for (int i = 0; i < 200; ++i) {
    picked.insert(absent.Pick());
    picked.insert(has::FindStart(a).Pick());
  }
  EXPECT_EQ(picked, (std::set<has::Inventory*>{&has::FindInventory(a), &has::FindInventory(b),
                                               &has::FindInventory(c)}));
  b->Free();
  for (int i = 0; i < 50; ++i) EXPECT_NE(absent.Pick(), &has::FindInventory(b));
  a->Free();
  c->Free();
  EXPECT_EQ(absent.Pick(), nullptr);
}

// Copying a start location registers the copy; freeing it, or dropping a Start never
// freed, takes that entry out again. A START field registers too.
TEST_F(StartTest, RegistryFollowsCopiesAndFrees) {
  auto hall = StartLocation("hall");
  EXPECT_EQ(StartCount(), 1u);
  has::ThingPtr copy = hall->Copy();
  EXPECT_EQ(StartCount(), 2u);
  copy->Free();
  EXPECT_EQ(StartCount(), 1u);
  { auto loose = NewStart(); }
  EXPECT_EQ(StartCount(), 1u);

  auto read = NewThing(NewInventory());
  read->Unmarshal(-1, {{"START", "anything"}});
  EXPECT_TRUE(has::FindStart(read).Found());
  EXPECT_EQ(StartCount(), 2u);
  read->Free();
  hall->Free();
  EXPECT_EQ(StartCount(), 0u);
}

TEST_F(StartTest, MarshalAndDump) {
  auto s = NewStart();
  EXPECT_EQ(s->Marshal(), (std::pair<std::string, std::string>{"start", ""}));
  text::tree::Tree tree;
  s->Dump(tree.Branch());
  EXPECT_THAT(tree.Render(), MatchesRegex("`- 0x[0-9a-f]+ \\*attr\\.Start\n"));
}

}  // namespace
}  // namespace veskar::attr
