// Tests of Reset: its flags, where its event goes, and spawning.
#include "attr/reset.h"

#include <chrono>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/inventory.h"
#include "attr/timed_test.h"

namespace veskar::attr {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ResetTest : public testing::TimedTest {};

const Timed& TimerOf(const has::ThingPtr& t) {
  return dynamic_cast<ResetAttr&>(has::FindReset(t)).Timer();
}

// The flags of a template, a unique thing and the absent value; spawned is a mark
// of the thing, not a setting, so copies lose it.
TEST_F(ResetTest, Flags) {
  has::ThingPtr coin = Make(NewReset(1min, 0s, true, false));
  has::ThingPtr chest = Make(NewReset(1min, 0s, false, true));
  has::ThingPtr rock = Make();
  has::FindReset(coin).Spawned();

  struct Case {
    has::ThingPtr thing;
    bool spawnable, unique, wait, spawned, collectable;
  } cases[] = {
      {coin, true, false, false, true, true},
      {chest, false, true, true, false, false},
      {rock, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thing->UID());
    has::Reset& r = has::FindReset(c.thing);
    EXPECT_EQ(r.Spawnable(), c.spawnable);
    EXPECT_EQ(r.Unique(), c.unique);
    EXPECT_EQ(r.Wait(), c.wait);
    EXPECT_EQ(r.IsSpawned(), c.spawned);
    EXPECT_EQ(c.thing->Collectable(), c.collectable);
  }

  has::AttributePtr copy = has::FindReset(coin).Copy();
  has::Reset* r = copy->As<has::Reset>();
  EXPECT_TRUE(r->Spawnable());
  EXPECT_FALSE(r->IsSpawned());
  EXPECT_EQ(has::FindReset(rock).Spawn(), nullptr);
  EXPECT_EQ(has::FindReset(chest).Spawn(), nullptr) << "a unique thing is never copied";
}

// A reset goes to the origin; a thing that has none gets no event.
TEST_F(ResetTest, NoOriginNoEvent) {
  has::ThingPtr room = Room();
  has::ThingPtr stray = Make(NewReset(1min, 0s, false, false));
  Put(stray, room);  // placed, but never given its origin
  has::FindReset(stray).Reset();
  EXPECT_FALSE(TimerOf(stray).Pending());
  stray->SetOrigins();
  has::FindReset(stray).Reset();
  EXPECT_TRUE(TimerOf(stray).Pending());
}

// Taking a spawnable box spawns a new box in its place: it holds a copy of the
// spawnable coin and the unique key itself, and likewise for the things out of
// play, the copy of a resetting gem going on with the gem's time. The template box
// waits disabled in its origin with its reset started, still holding its own coin
// and gem.
TEST_F(ResetTest, SpawnCopiesSpawnableContentsAndMovesTheRest) {
  has::ThingPtr room = Room();
  has::ThingPtr box = Make(NewReset(1min, 0s, true, false), NewInventory());
  has::ThingPtr coin = Make(NewReset(1min, 0s, true, false));
  has::ThingPtr key = Make(NewReset(1min, 0s, false, false));
  has::ThingPtr gem = Make(NewReset(2min, 0s, true, false));
  has::ThingPtr ring = Make(NewReset(1min, 0s, false, false));
  Put(coin, box);
  Put(key, box);
  Put(gem, box, false);
  Put(ring, box, false);
  Home(box, room);  // the origins of everything inside are the box too
  has::FindReset(gem).Reset();

  has::ThingPtr spawned = has::FindReset(box).Spawn();
  ASSERT_NE(spawned, nullptr);
  ASSERT_NE(spawned, box);

  // The copy is in play where the template was, with no Reset and no origin.
  has::Inventory& place = has::FindInventory(room);
  EXPECT_THAT(place.Contents(), ElementsAre(spawned));
  EXPECT_THAT(place.Disabled(), ElementsAre(box));
  EXPECT_FALSE(has::FindReset(spawned).Found());
  EXPECT_EQ(has::FindLocate(spawned).Origin(), nullptr);
  EXPECT_EQ(has::FindLocate(spawned).Where(), &place);
  EXPECT_TRUE(TimerOf(box).Pending()) << "the template comes back after its reset";

  // The template keeps its spawnable things.
  has::Inventory& kept = has::FindInventory(box);
  EXPECT_THAT(kept.Contents(), ElementsAre(coin));
  EXPECT_THAT(kept.Disabled(), ElementsAre(gem));

  // The copy holds fresh copies of them, spawned, belonging to the copy, and the
  // unique things themselves, which still belong to the template.
  has::Inventory& inv = has::FindInventory(spawned);
  std::vector<has::ThingPtr> contents = inv.Contents();
  ASSERT_EQ(contents.size(), 2u);
  has::ThingPtr coin2 = contents[0];
  EXPECT_NE(coin2, coin);
  EXPECT_EQ(contents[1], key);
  std::vector<has::ThingPtr> disabled = inv.Disabled();
  ASSERT_EQ(disabled.size(), 2u);
  has::ThingPtr gem2 = disabled[0];
  EXPECT_NE(gem2, gem);
  EXPECT_EQ(disabled[1], ring);

  for (const has::ThingPtr& c : {coin2, gem2}) {
    SCOPED_TRACE(c->UID());
    EXPECT_TRUE(has::FindReset(c).IsSpawned());
    EXPECT_TRUE(has::FindReset(c).Spawnable());
    EXPECT_EQ(has::FindLocate(c).Origin(), &inv);
    EXPECT_EQ(has::FindLocate(c).Where(), &inv);
  }
  EXPECT_FALSE(TimerOf(coin2).Pending());
  EXPECT_TRUE(TimerOf(gem2).Pending());
  EXPECT_EQ(TimerOf(gem2).Keep(), 2min);
  EXPECT_TRUE(TimerOf(gem).Pending()) << "the template's gem resets as before";
  for (const has::ThingPtr& u : {key, ring}) {
    EXPECT_EQ(has::FindLocate(u).Where(), &inv);
    EXPECT_EQ(has::FindLocate(u).Origin(), &kept);
  }
  // Only unique things claim their origin (a junked box must wait for them): the
  // template's four things claim it, the copies claim nothing of the new box.
  EXPECT_EQ(dynamic_cast<Inventory&>(kept).Claims(), 4u);
  EXPECT_EQ(dynamic_cast<Inventory&>(inv).Claims(), 0u);
}

}  // namespace
}  // namespace veskar::attr
