#include "attr/locate.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/fake_kinds_test.h"
#include "attr/init.h"
#include "attr/inventory.h"
#include "attr/thing.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using testing::Named;

std::string DumpOf(const Locate& l) {
  text::tree::Tree tree;
  l.Dump(tree.Branch());
  return tree.Render();
}

// Where and origin are kept apart, copied together and cleared by Free; absent
// inventories count as none; a LOCATE field builds nothing and nothing is written.
TEST(LocateTest, PlacesCopyAndFree) {
  Init();
  auto room = NewThing(Named("the hall"), NewInventory());
  auto box = NewThing(NewInventory());
  Locate l(&has::FindInventory(room));
  l.SetOrigin(&has::FindInventory(box));
  EXPECT_EQ(l.Where(), &has::FindInventory(room));
  EXPECT_EQ(l.Origin(), &has::FindInventory(box));

  has::AttributePtr copy = l.Copy();
  auto* c = copy->As<has::Locate>();
  EXPECT_EQ(c->Where(), &has::FindInventory(room));
  EXPECT_EQ(c->Origin(), &has::FindInventory(box));

  EXPECT_THAT(DumpOf(l),
              ::testing::MatchesRegex("`- 0x[0-9a-f]+ \\*attr\\.Locate - origin: " +
                                      Address(&has::FindInventory(box)) + " \"no name!\", where: " +
                                      Address(&has::FindInventory(room)) + " \"the hall\"\n"));

  l.SetWhere(&has::Absent<has::Inventory>());
  EXPECT_EQ(l.Where(), nullptr);
  l.Free();
  EXPECT_EQ(l.Origin(), nullptr);
  EXPECT_THAT(DumpOf(l),
              ::testing::EndsWith("Locate - origin: 0x0 \"Nowhere\", where: 0x0 \"Nowhere\"\n"));

  EXPECT_EQ(Locate::Decode("anything"), nullptr);
  EXPECT_EQ(l.Marshal().first, "");
  room->Free();
  box->Free();
}

// A thing whose origin has been freed, or destroyed without being freed, has no
// origin any more rather than a pointer to an inventory that is gone; a copy of its
// place learns it too.
TEST(LocateTest, OriginGoneWithItsInventory) {
  Init();
  for (bool destroy : {false, true}) {
    auto box = NewThing(NewInventory());
    Locate l(nullptr);
    l.SetOrigin(&has::FindInventory(box));
    has::AttributePtr copy = l.Copy();
    ASSERT_EQ(l.Origin(), &has::FindInventory(box));
    box->Free();
    if (destroy) box.reset();
    EXPECT_EQ(l.Origin(), nullptr) << destroy;
    EXPECT_EQ(copy->As<has::Locate>()->Origin(), nullptr) << destroy;
  }
}

}  // namespace
}  // namespace veskar::attr
