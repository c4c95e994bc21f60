#include "attr/usage.h"

#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/body.h"
#include "attr/init.h"
#include "attr/internal/registry.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/slotable.h"
#include "attr/thing.h"
#include "log/log.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class UsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Init();
    log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override { log::SetSink(nullptr); }

  // A thing read from a record.
  static has::ThingPtr Read(const recordjar::Record& record) {
    auto t = NewThing();
    t->Unmarshal(-1, record);
    return t;
  }
  // Puts the things, enabled, into the owner's inventory.
  static void Carry(const has::ThingPtr& owner, const std::vector<has::ThingPtr>& things) {
    has::Inventory& inv = has::FindInventory(owner);
    for (const has::ThingPtr& t : things) {
      inv.Add(t);
      inv.Enable(t);
    }
  }

  std::vector<std::string> lines_;
};

// After loading, the listed items of the owner's inventory are put into use, each the
// way its list says; references that find nothing, or an item that cannot be used that
// way, are logged and skipped. Reset puts them back silently.
TEST_F(UsageTest, LoadAndResetHooks) {
  auto guard = Read({{"REF", "GUARD"},
                     {"NAME", "a guard"},
                     {"BODY", "HAND→2 FINGER"},
                     {"INVENTORY", ""},
                     {"HOLDING", "TORCH LANTERN CAT"},
                     {"WIELDING", "SWORD PEBBLE"},
                     {"WEARING", "RING HELM"}});
  auto sword = Read({{"REF", "SWORD"}, {"NAME", "a sword"}, {"WIELDABLE", "HAND"}});
  auto torch = Read({{"REF", "TORCH"}, {"NAME", "a torch"}});
  auto ring = Read({{"REF", "RING"}, {"WEARABLE", "FINGER"}});
  auto pebble = Read({{"REF", "PEBBLE"}, {"NAME", "a pebble"}});
  auto cat = Read({{"REF", "CAT"}, {"NAME", "a cat"}, {"BODY", "PAW"}});
  Carry(guard, {sword, torch, ring, pebble, cat});

  guard->LoadHooks();
  has::Body& body = has::FindBody(guard);
  EXPECT_EQ(body.Usage(sword), "wielding");
  EXPECT_EQ(body.Usage(torch), "holding");
  EXPECT_EQ(body.Usage(ring), "wearing");
  EXPECT_FALSE(body.Using(pebble));
  EXPECT_THAT(lines_, UnorderedElementsAre(
                          EndsWith("  \"a guard\", ref: \"GUARD\", holdable item not found in "
                                   "inventory, ref: \"LANTERN\"\n"),
                          EndsWith("  \"a guard\", ref: \"GUARD\" - \"a cat\", not a holdable "
                                   "item, ref: \"CAT\"\n"),
                          EndsWith("  \"a guard\", ref: \"GUARD\" - \"a pebble\", not a "
                                   "wieldable item, ref: \"PEBBLE\"\n"),
                          EndsWith("  \"a guard\", ref: \"GUARD\", wearable item not found in "
                                   "inventory, ref: \"HELM\"\n")));

  // Loading again takes no second set of slots for what is in use already.
  lines_.clear();
  guard->LoadHooks();
  EXPECT_EQ(lines_.size(), 4u);
  EXPECT_EQ(body.UsedBy({"HAND", "HAND", "FINGER"}).size(), 3u);

  lines_.clear();
  body.RemoveAll();
  guard->ResetHooks();
  EXPECT_EQ(body.Usage(sword), "wielding");
  EXPECT_EQ(body.Usage(torch), "holding");
  EXPECT_EQ(body.Usage(ring), "wearing");
  EXPECT_THAT(lines_, IsEmpty());
}

// Without a body the load hooks only say so, one line per list; without a body or an
// inventory the reset hooks do nothing.
TEST_F(UsageTest, NoBody) {
  auto ghost = Read({{"REF", "GHOST"}, {"INVENTORY", ""}, {"WEARING", "SHROUD"}});
  auto shroud = Read({{"REF", "SHROUD"}, {"WEARABLE", "HEAD"}});
  Carry(ghost, {shroud});
  ghost->LoadHooks();
  EXPECT_THAT(lines_,
              ElementsAre(EndsWith(
                  "  \"Something\", ref: \"GHOST\" - body not found, cannot wear items\n")));

  lines_.clear();
  auto statue = Read({{"REF", "STATUE"}, {"BODY", "HAND"}, {"HOLDING", "ROSE"}});
  statue->ResetHooks();
  statue->LoadHooks();
  EXPECT_THAT(lines_,
              ElementsAre(EndsWith("  \"Something\", ref: \"STATUE\", holdable item not found in "
                                   "inventory, ref: \"ROSE\"\n")));
}

// Before saving, the body adds the lists the owner lacks for the ways it is used; the
// record then names the UIDs of what is in use, and reading the saved things back and
// loading puts the same things into use again.
TEST_F(UsageTest, SaveHookAndRoundTrip) {
  auto player = NewThing(NewName("Ann"), NewStandardBody(), NewInventory());
  auto sword = NewThing(NewName("a sword"), NewWieldable({"HAND"}));
  auto ring = NewThing(NewName("a ring"), NewWearable({"FINGER"}));
  auto coin = NewThing(NewName("a coin"));
  Carry(player, {sword, ring, coin});
  has::Body& body = has::FindBody(player);
  ASSERT_TRUE(body.Wield(has::FindWieldable(sword)));
  ASSERT_TRUE(body.Wear(has::FindWearable(ring)));

  player->SaveHooks();
  EXPECT_FALSE(has::FindHolding(player).Found());  // nothing held: no list
  EXPECT_TRUE(has::FindWearing(player).Found());
  EXPECT_TRUE(has::FindWielding(player).Found());
  ASSERT_TRUE(body.Hold(*FindHoldable(coin)));
  player->SaveHooks();
  ASSERT_TRUE(has::FindHolding(player).Found());
  player->SaveHooks();
  EXPECT_EQ(player->FindAttrs<has::Holding>().size(), 1u);  // added once

  recordjar::Record saved = player->Marshal();
  EXPECT_EQ(saved.at("holding"), coin->UID());
  EXPECT_EQ(saved.at("wearing"), ring->UID());
  EXPECT_EQ(saved.at("wielding"), sword->UID());
  EXPECT_EQ(saved.at("body"), NewStandardBody()->Marshal().second);

  auto again = Read(saved);
  std::vector<has::ThingPtr> items;
  for (const has::ThingPtr& t : {sword, ring, coin}) items.push_back(Read(t->Marshal()));
  Carry(again, items);
  again->LoadHooks();
  has::Body& loaded = has::FindBody(again);
  EXPECT_EQ(loaded.Usage(items[0]), "wielding");
  EXPECT_EQ(loaded.Usage(items[1]), "wearing");
  EXPECT_EQ(loaded.Usage(items[2]), "holding");
  EXPECT_THAT(loaded.Wielding(), ElementsAre(items[0]));
  EXPECT_THAT(lines_, IsEmpty());
}

// A list writes what the body uses now, not the references it was read with; it dumps
// and copies those references; the absent lists answer empty.
TEST_F(UsageTest, MarshalCopyAndDump) {
  auto owner =
      NewThing(NewBody({"HAND"}), NewInventory(), NewHolding({"OLD", "GONE"}), NewWielding({}));
  auto torch = NewThing(NewName("a torch"));
  Carry(owner, {torch});
  has::Holding& holding = has::FindHolding(owner);
  EXPECT_EQ(holding.Marshal(), std::make_pair(std::string("holding"), std::string()));
  ASSERT_TRUE(has::FindBody(owner).Hold(*FindHoldable(torch)));
  EXPECT_EQ(holding.Marshal(), std::make_pair(std::string("holding"), torch->UID()));
  EXPECT_EQ(has::FindWielding(owner).Marshal(),
            std::make_pair(std::string("wielding"), std::string()));
  EXPECT_THAT(holding.Held(), ElementsAre("OLD", "GONE"));

  has::AttributePtr copy = holding.Copy();
  EXPECT_THAT(copy->As<has::Holding>()->Held(), ElementsAre("OLD", "GONE"));
  EXPECT_EQ(copy->Marshal(), std::make_pair(std::string("holding"), std::string()));

  struct Case {
    has::AttributePtr a;
    std::string dump;
  };
  Case cases[] = {
      {Holding::Decode("old gone"), "`- {p} *attr.Holding - [\"GONE\" \"OLD\"]\n"},
      {Wearing::Decode("CLOAK"), "`- {p} *attr.Wearing - [\"CLOAK\"]\n"},
      {Wielding::Decode(""), "`- {p} *attr.Wielding - []\n"},
  };
  for (const Case& c : cases) {
    text::tree::Tree tree;
    c.a->Dump(tree.Branch());
    EXPECT_EQ(std::regex_replace(tree.Render(), std::regex("0x[0-9a-f]+"), "{p}"), c.dump);
  }
  EXPECT_THAT(NewWearing({"CLOAK"})->Worn(), ElementsAre("CLOAK"));
  EXPECT_THAT(NewWielding({"AXE"})->Wielded(), ElementsAre("AXE"));

  auto bare = NewThing();
  EXPECT_FALSE(has::FindHolding(bare).Found());
  EXPECT_THAT(has::FindHolding(bare).Held(), IsEmpty());
  EXPECT_THAT(has::FindWearing(bare).Worn(), IsEmpty());
  EXPECT_THAT(has::FindWielding(bare).Wielded(), IsEmpty());
}

// Init registers each kind under its field name.
TEST_F(UsageTest, Registered) {
  const std::pair<std::string_view, internal::Unmarshaler> fields[] = {
      {"BODY", &Body::Decode},         {"HOLDABLE", &Holdable::Decode},
      {"WEARABLE", &Wearable::Decode}, {"WIELDABLE", &Wieldable::Decode},
      {"HOLDING", &Holding::Decode},   {"WEARING", &Wearing::Decode},
      {"WIELDING", &Wielding::Decode},
  };
  for (auto [field, decode] : fields) {
    auto it = internal::Marshalers().find(std::string(field));
    ASSERT_NE(it, internal::Marshalers().end()) << field;
    EXPECT_EQ(it->second, decode) << field;
  }
}

}  // namespace
}  // namespace veskar::attr
