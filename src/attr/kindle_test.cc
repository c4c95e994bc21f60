// Kindle and Kindled: the world kindled by a refused command, its texts shown only
// while it is, and its rest when the kindling thing is reset.

#include "attr/kindle.h"

#include <gtest/gtest.h>

#include <string>

#include "attr/description.h"
#include "attr/init.h"
#include "attr/thing.h"
#include "attr/vetoes.h"
#include "has/thing.h"
#include "recordjar/recordjar.h"

namespace veskar::attr {
namespace {

class KindleTest : public ::testing::Test {
 protected:
  KindleTest() {
    Init();
    KindleWorld(false);
  }
  ~KindleTest() override { KindleWorld(false); }
};

// The field: commands upper-cased, REST and HEARD apart, empty entries dropped; the
// record it writes back reads the same.
TEST_F(KindleTest, Field) {
  has::AttributePtr a =
      Kindle::Decode("hit→It blazes. : REST→It sleeps. : HEARD→A bell. : →x : GET→");
  auto* k = dynamic_cast<Kindle*>(a.get());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->Heard(), "A bell.");
  auto [name, value] = k->Marshal();
  EXPECT_EQ(name, "kindle");
  has::AttributePtr back = Kindle::Decode(value);
  EXPECT_EQ(back->Marshal(), k->Marshal());
  has::AttributePtr d = Kindled::Decode("  The bell hums.  ");
  EXPECT_EQ(d->Marshal(), (std::pair<std::string, std::string>{"kindled", "The bell hums."}));
}

// The first refusal kindles the world and gives the command's message; while it is
// kindled the same command gets the resting message, and a thing's Kindled text
// follows its description; the thing's reset lets the world rest again.
TEST_F(KindleTest, KindlesAndRests) {
  has::ThingPtr shard = NewThing(NewKindle({{"HIT", "It blazes."}}, "It sleeps.", "A bell."));
  has::ThingPtr bell = NewThing(NewDescription("A bell."), NewKindled("It glows."));
  auto texts = [&bell] {
    std::string out;
    for (has::Description* d : FindAllDescription(bell)) out += "[" + d->Description() + "]";
    return out;
  };
  auto check = [&shard](std::initializer_list<std::string> cmds) -> std::string {
    for (has::Vetoes* v : FindAllVetoes(shard)) {
      if (has::VetoPtr veto = v->Check(nullptr, cmds)) return veto->Message();
    }
    return "";
  };
  EXPECT_EQ(texts(), "[A bell.][]");
  EXPECT_EQ(check({"GET", "EXAMINE"}), "");
  EXPECT_FALSE(WorldKindled());
  EXPECT_EQ(check({"HIT", "COMBAT"}), "It blazes.");
  EXPECT_TRUE(WorldKindled());
  EXPECT_EQ(texts(), "[A bell.][It glows.]");
  EXPECT_EQ(check({"HIT", "COMBAT"}), "It sleeps.");
  EXPECT_EQ(check({"HIT", "COMBAT"}), "It sleeps.");
  bell->ResetHooks();  // not the kindling thing: still kindled
  EXPECT_TRUE(WorldKindled());
  shard->ResetHooks();
  EXPECT_FALSE(WorldKindled());
  EXPECT_EQ(texts(), "[A bell.][]");
  EXPECT_EQ(check({"HIT", "COMBAT"}), "It blazes.");
  shard->Free();
  bell->Free();
}

}  // namespace
}  // namespace veskar::attr
