#include <gtest/gtest.h>

#include <string>

#include "attr/body.h"
#include "attr/name.h"
#include "attr/slotable.h"
#include "attr/thing.h"
#include "cmd/observe_test.h"

namespace veskar::cmd::observe_test {
namespace {

using InventoryCmdTest = ObserveTest;

// Nothing carried is a yellow reply that nobody else hears of; things in use show
// how after the name, in green with the colour reset.
TEST_F(InventoryCmdTest, ListsCarriedThingsWithUsage) {
  EXPECT_EQ(Ann("inventory"), "\x1b[33mYou are not carrying anything.\n|");
  EXPECT_EQ(Heard(bob_), "");

  ann_.thing->Add(attr::NewBody({"HAND"}));
  has::ThingPtr sword = attr::NewThing(attr::NewName("a sword"), attr::NewWieldable({"HAND"}));
  Put(attr::NewThing(attr::NewName("a bag")), ann_.thing);
  Put(sword, ann_.thing);
  Put(attr::NewThing(), ann_.thing);
  ASSERT_TRUE(has::FindBody(ann_.thing).Wield(has::FindWieldable(sword)));
  const std::string want =
      "\x1b[0mYou currently have:\n"
      "  a bag\n"
      "  a sword  - \x1b[32mwielding\x1b[0m\n"
      "  something\n|";
  for (const char* line : {"INV", "inventory"}) {
    EXPECT_EQ(Ann(line), want) << line;
    EXPECT_EQ(Heard(bob_), "\n\x1b[33mYou see Ann check over their gear.\n|") << line;
  }
}

}  // namespace
}  // namespace veskar::cmd::observe_test
