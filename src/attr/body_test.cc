#include "attr/body.h"

#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/name.h"
#include "attr/slotable.h"
#include "attr/thing.h"
#include "log/log.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Names = std::vector<std::string>;

// The slots of a body as names, missing ones with "!", used ones with the used thing's
// name after "=": {"!HAND", "HAND=a sword", "HAND"}.
Names Layout(const Body& body) {
  Names out;
  for (const Body::Slot& s : body.Slots()) {
    std::string n = (s.usage & kMissing ? "!" : "") + s.ref;
    if (s.used) n += "=" + has::FindName(s.used).Name("?");
    out.push_back(n);
  }
  return out;
}

std::unique_ptr<Body> BodyOf(std::string_view field) {
  has::AttributePtr a = Body::Decode(field);
  return std::unique_ptr<Body>(dynamic_cast<Body*>(a.release()));
}

// The rendered dump with every address replaced by "{p}".
std::string DumpOf(const has::Attribute& a) {
  text::tree::Tree tree;
  tree.Width = 200;
  a.Dump(tree.Branch());
  return std::regex_replace(tree.Render(), std::regex("0x[0-9a-f]+"), "{p}");
}

// Items that need the slots given, held, worn or wielded alike.
has::ThingPtr Item(std::string name, Names slots) {
  return NewThing(NewName(std::move(name)), NewWieldable(slots), NewWearable(slots),
                  NewHoldable(slots));
}
has::Holdable& H(const has::ThingPtr& t) { return has::Find<has::Holdable>(t); }
has::Wearable& Wr(const has::ThingPtr& t) { return has::FindWearable(t); }
has::Wieldable& Wd(const has::ThingPtr& t) { return has::FindWieldable(t); }

// The field gives slots of one name together, names in sorted order, "!" names as
// missing slots; counts that are missing or not numbers mean 1, zero or less none;
// the written field counts every slot and reads back the same.
TEST(BodyTest, RecordField) {
  struct Case {
    std::string_view field;
    Names layout;
    std::string_view written;
  };
  const Case cases[] = {
      {"HAND→2 !HAND→1", {"!HAND", "HAND", "HAND"}, "!HAND→1 HAND→2"},
      {"foot→2 hand !hand", {"!HAND", "FOOT", "FOOT", "HAND"}, "!HAND→1 FOOT→2 HAND→1"},
      {"EYE→x HEAD→+2 TAIL→0 WING→-3 !TOE→0", {"EYE", "HEAD", "HEAD"}, "EYE→1 HEAD→2"},
      {"ARM→+-2 LEG→-+2 FIN→2-", {"ARM", "FIN", "LEG"}, "ARM→1 FIN→1 LEG→1"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto body = BodyOf(c.field);
    EXPECT_THAT(Layout(*body), ElementsAreArray(c.layout));
    EXPECT_EQ(body->Marshal(), std::make_pair(std::string("body"), std::string(c.written)));
    EXPECT_EQ(BodyOf(c.written)->Marshal(), body->Marshal());
  }
}

// A slip in a zone file cannot ask for billions of slots.
TEST(BodyTest, HugeCountIsCapped) {
  std::vector<std::string> lines;
  log::SetSink([&lines](std::string_view line) { lines.emplace_back(line); });
  auto body = BodyOf("HAND→99999999999999999999999");
  log::SetSink(nullptr);
  EXPECT_EQ(body->Slots().size(), size_t(kMaxSlotCount));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("Too many slots: HAND→"));
}

// Has counts present slots, in use or not, one slot per listed name.
TEST(BodyTest, Has) {
  auto body = BodyOf("HAND→2 !HAND→1 FOOT");
  auto sword = Item("a sword", {"HAND"});
  ASSERT_TRUE(body->Hold(H(sword)));
  struct Case {
    Names names;
    bool want;
  };
  const Case cases[] = {
      {{"HAND", "HAND", "HAND"}, false}, {{"HAND", "HAND"}, true}, {{"FOOT", "HAND"}, true},
      {{"FOOT", "FOOT"}, false},         {{"TAIL"}, false},        {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(body->Has(c.names), c.want) << ::testing::PrintToString(c.names);
  }
}

// Each needed name takes the first free, present slot of that name; when one is
// lacking the item ends up in no slot at all, also none it held before the call.
TEST(BodyTest, SlotAllocation) {
  auto body = BodyOf("!HAND HAND→2 FINGER→2");
  auto ring = Item("a ring", {"FINGER"});
  // Held in one hand, wielded in two.
  auto dagger =
      NewThing(NewName("a dagger"), NewHoldable({"HAND"}), NewWieldable({"HAND", "HAND"}));
  auto staff = Item("a staff", {"HAND", "HAND"});
  auto feather = Item("a feather", {});

  EXPECT_TRUE(body->Wear(Wr(ring)));
  EXPECT_TRUE(body->Hold(H(dagger)));
  EXPECT_THAT(Layout(*body),
              ElementsAre("!HAND", "FINGER=a ring", "FINGER", "HAND=a dagger", "HAND"));
  // A two-handed staff with one hand free: refused, and it occupies nothing.
  EXPECT_FALSE(body->Wield(Wd(staff)));
  EXPECT_FALSE(body->Using(staff));
  EXPECT_THAT(Layout(*body),
              ElementsAre("!HAND", "FINGER=a ring", "FINGER", "HAND=a dagger", "HAND"));
  // Asking the dagger to take two more hands drops it from the one it had.
  EXPECT_FALSE(body->Wield(Wd(dagger)));
  EXPECT_FALSE(body->Using(dagger));
  // With both hands free the staff fits; an item needing no slot is put into use
  // without occupying anything.
  EXPECT_TRUE(body->Wield(Wd(staff)));
  EXPECT_TRUE(body->Hold(H(feather)));
  EXPECT_FALSE(body->Using(feather));
  EXPECT_THAT(Layout(*body),
              ElementsAre("!HAND", "FINGER=a ring", "FINGER", "HAND=a staff", "HAND=a staff"));
  // The usage bits say how.
  EXPECT_EQ(body->Slots()[0].usage, kMissing);
  EXPECT_EQ(body->Slots()[1].usage, kWearing);
  EXPECT_EQ(body->Slots()[3].usage, kWielding);

  // An attribute on no thing cannot be put into use.
  auto loose = NewHoldable({});
  EXPECT_FALSE(body->Hold(*loose));
}

// Usage, Using and the lists of things in use; Remove frees one thing's slots and
// RemoveAll every used slot, leaving the missing bit alone.
TEST(BodyTest, UseAndRemove) {
  auto body = BodyOf("!HAND HAND→2 FINGER");
  auto ring = Item("a ring", {"FINGER"});
  auto staff = Item("a staff", {"HAND", "HAND"});
  auto pebble = Item("a pebble", {});
  ASSERT_TRUE(body->Wear(Wr(ring)));
  ASSERT_TRUE(body->Wield(Wd(staff)));

  EXPECT_EQ(body->Usage(ring), "wearing");
  EXPECT_EQ(body->Usage(staff), "wielding");
  EXPECT_EQ(body->Usage(pebble), "");
  EXPECT_EQ(body->Usage(nullptr), "");
  EXPECT_TRUE(body->Using(ring));
  EXPECT_FALSE(body->Using(pebble));
  EXPECT_THAT(body->Wielding(), ElementsAre(staff));  // two slots, listed once
  EXPECT_THAT(body->Wearing(), ElementsAre(ring));
  EXPECT_THAT(body->Holding(), IsEmpty());

  body->Remove(nullptr);
  body->Remove(pebble);
  body->Remove(staff);
  EXPECT_THAT(Layout(*body), ElementsAre("!HAND", "FINGER=a ring", "HAND", "HAND"));
  EXPECT_EQ(body->Slots()[2].usage, 0);
  ASSERT_TRUE(body->Hold(H(staff)));
  EXPECT_EQ(body->Usage(staff), "holding");
  EXPECT_THAT(body->Holding(), ElementsAre(staff));

  body->RemoveAll();
  EXPECT_THAT(Layout(*body), ElementsAre("!HAND", "FINGER", "HAND", "HAND"));
  EXPECT_EQ(body->Slots()[0].usage, kMissing);
  EXPECT_THAT(body->Holding(), IsEmpty());
}

// Each listed name is matched by at most one occupied slot, in body order; free and
// missing slots match nothing.
TEST(BodyTest, UsedBy) {
  auto body = BodyOf("HAND→3 !HAND HEAD");
  auto first = Item("a sword", {"HAND"});
  auto second = Item("a sabre", {"HAND"});
  ASSERT_TRUE(body->Hold(H(first)));
  ASSERT_TRUE(body->Hold(H(second)));
  auto helm = Item("a helm", {"HEAD"});
  ASSERT_TRUE(body->Wear(Wr(helm)));
  struct Case {
    Names names;
    std::vector<has::ThingPtr> want;
  };
  const Case cases[] = {
      {{"HAND"}, {first}},
      {{"HAND", "HAND"}, {first, second}},
      {{"HAND", "HAND", "HAND", "HAND"}, {first, second}},
      {{"HEAD", "HAND"}, {first, helm}},
      {{"FOOT"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(body->UsedBy(c.names), ElementsAreArray(c.want))
        << ::testing::PrintToString(c.names);
  }
  auto staff = Item("a staff", {"HAND", "HAND"});
  body->RemoveAll();
  ASSERT_TRUE(body->Wield(Wd(staff)));
  EXPECT_THAT(body->UsedBy({"HAND", "HAND"}), ElementsAre(staff));
}

// A copy keeps each slot's name, item and usage; Free empties the body.
TEST(BodyTest, CopyAndFree) {
  auto sword = Item("a sword", {"HAND"});
  auto owner = NewThing(BodyOf("HAND !FOOT"));
  auto& body = dynamic_cast<Body&>(has::FindBody(owner));
  ASSERT_TRUE(body.Hold(H(sword)));
  has::AttributePtr copy = body.Copy();
  auto& copied = dynamic_cast<Body&>(*copy);
  EXPECT_EQ(copied.Parent(), nullptr);
  EXPECT_THAT(Layout(copied), ElementsAre("!FOOT", "HAND=a sword"));
  EXPECT_EQ(copied.Usage(sword), "holding");
  owner->Free();
  EXPECT_THAT(body.Slots(), IsEmpty());
  EXPECT_FALSE(body.Using(sword));
  EXPECT_TRUE(copied.Using(sword));
}

// The standard body: 47 slots in a fixed order, two hands of four fingers and a thumb.
TEST(BodyTest, StandardBody) {
  auto body = NewStandardBody();
  const Names arm = {"SHOULDER", "UPPER_ARM", "ELBOW",  "LOWER_ARM", "WRIST", "HAND",
                     "FINGER",   "FINGER",    "FINGER", "FINGER",    "THUMB"};
  const Names leg = {"UPPER_LEG", "KNEE", "LOWER_LEG", "ANKLE", "FOOT"};
  Names want = {"HEAD", "FACE",  "EAR",       "EYE",       "NOSE", "EYE",
                "EAR",  "MOUTH", "UPPER_LIP", "LOWER_LIP", "NECK"};
  for (const Names& part : {arm, arm, Names{"BACK", "CHEST", "WAIST", "PELVIS"}, leg, leg}) {
    want.insert(want.end(), part.begin(), part.end());
  }
  ASSERT_EQ(want.size(), 47u);
  EXPECT_THAT(Layout(*body), ElementsAreArray(want));
  EXPECT_EQ(body->Marshal().second,
            "ANKLE→2 BACK→1 CHEST→1 EAR→2 ELBOW→2 EYE→2 FACE→1 FINGER→8 FOOT→2 HAND→2 HEAD→1 "
            "KNEE→2 LOWER_ARM→2 LOWER_LEG→2 LOWER_LIP→1 MOUTH→1 NECK→1 NOSE→1 PELVIS→1 "
            "SHOULDER→2 THUMB→2 UPPER_ARM→2 UPPER_LEG→2 UPPER_LIP→1 WAIST→1 WRIST→2");
  EXPECT_TRUE(body->Has(Names(8, "FINGER")));
  EXPECT_FALSE(body->Has(Names(9, "FINGER")));
}

// The body's line and one child per slot, with the item's name and the usage bits'
// names when used.
TEST(BodyTest, Dump) {
  auto body = BodyOf("HAND→2 !HAND");
  auto staff = NewThing(NewWieldable({"HAND"}));
  auto sword = NewThing(NewName("a sword"), NewWieldable({"HAND"}));
  ASSERT_TRUE(body->Wield(Wd(sword)));
  ASSERT_TRUE(body->Hold(*FindHoldable(staff)));
  EXPECT_EQ(DumpOf(*body),
            "`- {p} *attr.Body\n"
            "   |- *attr.slot - ref: \"HAND\", usageBits: 00000001 [missing]\n"
            "   |- *attr.slot - ref: \"HAND\", inuse: {p} \"a sword\", usageBits: 00000100 "
            "[wielding]\n"
            "   `- *attr.slot - ref: \"HAND\", inuse: {p} \"Something\", usageBits: 00001000 "
            "[holding]\n");
  // The address is the item's own, as its dump prints it.
  text::tree::Tree tree;
  body->Dump(tree.Branch());
  EXPECT_THAT(tree.Render(), HasSubstr("inuse: " + Address(sword.get()) + " \"a sword\""));
}

// Every operation of the absent body answers false, empty or nothing.
TEST(BodyTest, Absent) {
  has::Body& absent = has::FindBody(NewThing());
  auto sword = Item("a sword", {"HAND"});
  EXPECT_FALSE(absent.Found());
  EXPECT_FALSE(absent.Hold(H(sword)));
  EXPECT_FALSE(absent.Has({"HAND"}));
  EXPECT_FALSE(absent.Using(sword));
  EXPECT_EQ(absent.Usage(sword), "");
  EXPECT_THAT(absent.UsedBy({"HAND"}), IsEmpty());
  EXPECT_EQ(absent.Copy(), nullptr);
}

}  // namespace
}  // namespace veskar::attr
