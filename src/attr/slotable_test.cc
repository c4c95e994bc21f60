#include "attr/slotable.h"

#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/body.h"
#include "attr/internal/registry.h"
#include "attr/name.h"
#include "attr/thing.h"
#include "attr/vetoes.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Names = std::vector<std::string>;

// The rendered dump with every address replaced by "{p}".
std::string DumpOf(const has::Attribute& a) {
  text::tree::Tree tree;
  a.Dump(tree.Branch());
  return std::regex_replace(tree.Render(), std::regex("0x[0-9a-f]+"), "{p}");
}

// Each kind reads the slot counts as a body does, writes them back sorted, copies its
// list and dumps the slots; all three offer the veto capability.
TEST(SlotableTest, RecordFieldCopyAndDump) {
  struct Case {
    internal::Unmarshaler decode;
    std::string_view value;
    Names slots;
    std::string_view name, written, dump;
  };
  const Case cases[] = {
      {&Holdable::Decode,
       "hand→2",
       {"HAND", "HAND"},
       "holdable",
       "HAND→2",
       "`- {p} *attr.Holdable - slots: 2 [\"HAND\", \"HAND\"]\n"},
      {&Holdable::Decode, "HAND→0", {}, "holdable", "", "`- {p} *attr.Holdable - slots: 0 []\n"},
      {&Wearable::Decode,
       "HEAD NECK→x EAR→-1",
       {"HEAD", "NECK"},
       "wearable",
       "HEAD→1 NECK→1",
       "`- {p} *attr.Wearable - slots: 2 [\"HEAD\", \"NECK\"]\n"},
      {&Wieldable::Decode,
       "HAND→1 ARM→1",
       {"ARM", "HAND"},
       "wieldable",
       "ARM→1 HAND→1",
       "`- {p} *attr.Wieldable - slots: 2 [\"ARM\", \"HAND\"]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    has::AttributePtr a = c.decode(c.value);
    ASSERT_NE(a, nullptr);
    auto* slotable = dynamic_cast<has::Slotable*>(a.get());
    ASSERT_NE(slotable, nullptr);
    EXPECT_THAT(slotable->Slots(), ElementsAreArray(c.slots));
    EXPECT_EQ(a->Marshal(), std::make_pair(std::string(c.name), std::string(c.written)));
    EXPECT_EQ(c.decode(c.written)->Marshal(), a->Marshal());
    has::AttributePtr copy = a->Copy();
    EXPECT_TRUE(a->Is(*copy));
    EXPECT_EQ(copy->Marshal(), a->Marshal());
    EXPECT_EQ(DumpOf(*a), c.dump);
    EXPECT_TRUE(a->Offers(has::Kind::kVetoes));
  }
  EXPECT_TRUE(NewHoldable({})->IsHoldable());
  EXPECT_TRUE(NewWearable({})->IsWearable());
  EXPECT_TRUE(NewWieldable({})->IsWieldable());
}

// An item in use on the actor's body refuses JUNK, with how it is used; one not in
// use, other commands and an actor without a body are not refused.
TEST(SlotableTest, JunkVeto) {
  auto sword = NewThing(NewName("a sword"), NewWieldable({"HAND"}));
  auto ring = NewThing(NewWearable({"FINGER"}));
  auto actor = NewThing(NewBody({"HAND", "FINGER"}));
  has::Body& body = has::FindBody(actor);
  ASSERT_TRUE(body.Wield(has::FindWieldable(sword)));

  auto said = [](const has::VetoPtr& v) { return v ? v->Command() + ": " + v->Message() : "-"; };
  has::Vetoes& sword_vetoes = has::FindVetoes(sword);
  EXPECT_EQ(said(sword_vetoes.Check(actor, {"DROP", "JUNK"})),
            "JUNK: You connot junk the sword while wielding it.");
  EXPECT_EQ(said(sword_vetoes.Check(actor, {"DROP"})), "-");
  EXPECT_EQ(said(sword_vetoes.Check(NewThing(), {"JUNK"})), "-");
  EXPECT_EQ(said(sword_vetoes.Check(nullptr, {"JUNK"})), "-");
  EXPECT_EQ(said(has::FindVetoes(ring).Check(actor, {"JUNK"})), "-");
  ASSERT_TRUE(body.Wear(has::FindWearable(ring)));
  EXPECT_EQ(said(has::FindVetoes(ring).Check(actor, {"JUNK"})),
            "JUNK: You connot junk something while wearing it.");
  // Collected with every other veto of the item.
  EXPECT_EQ(FindAllVetoes(sword).size(), 1u);
}

// An item's own Holdable is found; an ordinary item gets a one-hand holdable that
// knows the item but is not added to it; a creature without a Holdable cannot be held.
TEST(SlotableTest, FindHoldable) {
  auto lamp = NewThing(NewName("a lamp"), NewHoldable({"HAND", "HAND"}));
  EXPECT_EQ(FindHoldable(lamp).get(), &has::Find<has::Holdable>(lamp));

  auto rock = NewThing(NewName("a rock"));
  std::shared_ptr<has::Holdable> one_hand = FindHoldable(rock);
  EXPECT_TRUE(one_hand->Found());
  EXPECT_TRUE(one_hand->IsHoldable());
  EXPECT_THAT(one_hand->Slots(), ElementsAre("HAND"));
  EXPECT_EQ(one_hand->Parent(), rock.get());
  EXPECT_FALSE(has::Find<has::Holdable>(rock).Found());
  auto actor = NewThing(NewBody({"HAND"}));
  EXPECT_TRUE(has::FindBody(actor).Hold(*one_hand));
  EXPECT_EQ(has::FindBody(actor).Usage(rock), "holding");

  auto cat = NewThing(NewName("a cat"), NewBody({"PAW"}));
  EXPECT_FALSE(FindHoldable(cat)->Found());
  EXPECT_THAT(FindHoldable(cat)->Slots(), IsEmpty());
  auto pet = NewThing(NewBody({"PAW"}), NewHoldable({"HAND"}));
  EXPECT_TRUE(FindHoldable(pet)->Found());
  EXPECT_FALSE(FindHoldable(has::ThingPtr())->Found());
}

}  // namespace
}  // namespace veskar::attr
