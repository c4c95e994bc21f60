#include "attr/thing.h"

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/fake_kinds_test.h"
#include "attr/init.h"
#include "attr/internal/brl.h"
#include "attr/internal/ids.h"
#include "attr/inventory.h"
#include "attr/locate.h"
#include "config/config.h"
#include "log/log.h"
#include "recordjar/encode/encode.h"
#include "recordjar/recordjar.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using ::testing::ElementsAre;
using testing::FakeAlias;
using testing::FakeBroken;
using testing::FakeDescription;
using testing::FakeHook;
using testing::FakePlayer;
using testing::FakeReset;
using testing::FakeWriting;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::Named;

// Captures log lines for the length of a test.
class ThingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Init();
    testing::RegisterFakes();
    config::ResetDefaults();
    log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override { log::SetSink(nullptr); }

  // The lines logged so far that contain text.
  std::vector<std::string> Logged(std::string_view text) const {
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
  }

  std::vector<std::string> lines_;
};

// The counter behind a UID, read back from its base-36 text.
uint64_t UIDNumber(const std::string& uid) { return std::stoull(uid.substr(5), nullptr, 36); }

// UIDs are upper-case base 36 after the prefix, and every thing takes the next one.
TEST_F(ThingTest, UIDsCountInBase36) {
  EXPECT_EQ(internal::UIDText(0), "#UID-0");
  EXPECT_EQ(internal::UIDText(10), "#UID-A");
  EXPECT_EQ(internal::UIDText(35), "#UID-Z");
  EXPECT_EQ(internal::UIDText(36), "#UID-10");
  EXPECT_EQ(internal::UIDText(UINT64_MAX), "#UID-3W5E11264SGSF");

  auto a = NewThing();
  auto b = a->Copy();  // copies take a UID too
  auto c = NewThing();
  EXPECT_EQ(UIDNumber(b->UID()), UIDNumber(a->UID()) + 1);
  EXPECT_EQ(UIDNumber(c->UID()), UIDNumber(b->UID()) + 1);
}

// Each BRL takes the next lock ID, in creation order.
TEST_F(ThingTest, LockIDsAreIssuedInOrder) {
  Inventory first, second, third;
  EXPECT_EQ(second.LockID(), first.LockID() + 1);
  EXPECT_EQ(third.LockID(), second.LockID() + 1);
}

// The lock excludes, and may be released by a thread other than the one that took it.
TEST_F(ThingTest, BRLIsABinaryLockWithoutOwner) {
  internal::BRL brl;
  std::atomic<int> inside{0};
  std::atomic<int> worst{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 2000; ++n) {
        brl.Lock();
        int now = ++inside;
        if (now > worst) worst = now;
        --inside;
        brl.Unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(worst, 1);

  brl.Lock();
  std::thread([&] { brl.Unlock(); }).join();
  brl.Lock();  // would wait for ever had the other thread not released it
  brl.Unlock();
}

// A missing kind answers through its absent value; capability matching finds a
// Writing when asked for a description.
TEST_F(ThingTest, FindAttrMatchesCapabilitiesAndFallsBackToAbsent) {
  auto t = NewThing(std::make_unique<FakeWriting>("runes"));

  has::Description& d = has::FindDescription(t);
  EXPECT_TRUE(d.Found());
  EXPECT_EQ(d.Description(), "It has something written on it.");
  EXPECT_EQ(has::FindWriting(t).Writing(), "runes");
  EXPECT_EQ(d.Parent(), t.get());

  has::Name& n = has::FindName(t);
  EXPECT_FALSE(n.Found());
  EXPECT_EQ(n.Name("Someone"), "Someone");
  EXPECT_EQ(n.Copy(), nullptr);
  n.Free();                                // harmless
  EXPECT_EQ(&has::FindName(nullptr), &n);  // one shared absent value per kind
  EXPECT_TRUE(n.Is(*Named("x")));
  EXPECT_FALSE(n.Is(d));
  EXPECT_TRUE(has::Absent<has::Description>().Is(d));

  EXPECT_TRUE(has::FindInventory(t).Empty());
  EXPECT_EQ(has::FindInventory(t).Search("BALL"), nullptr);
  EXPECT_EQ(has::FindLocate(t).Where(), nullptr);
  EXPECT_EQ(has::FindExits(t).List(), "You can see no immediate exits from here.");
  EXPECT_EQ(has::FindGender(t).Gender(), "It");
  EXPECT_EQ(has::FindVetoes(t).Check(t, {"GET"}), nullptr);
  EXPECT_EQ(has::FindHealth(t).State(), std::make_pair(0, 0));
}

// The first attribute added wins a kind; Remove refills from the rest in order and
// clears the removed attribute's parent; removing an unattached one changes nothing.
TEST_F(ThingTest, RemoveRefillsSlotsInOrder) {
  auto t =
      NewThing(std::make_unique<FakeDescription>("first"), std::make_unique<FakeWriting>("second"),
               std::make_unique<FakeDescription>("third"));
  EXPECT_EQ(has::FindDescription(t).Description(), "first");
  EXPECT_EQ(t->FindAttrs<has::Description>().size(), 3u);

  FakeDescription loose("loose");
  EXPECT_EQ(t->Remove(loose), nullptr);
  EXPECT_EQ(t->FindAttrs<has::Description>().size(), 3u);

  has::AttributePtr removed = t->Remove(has::FindDescription(t));
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->Parent(), nullptr);
  EXPECT_EQ(has::FindDescription(t).Description(), "It has something written on it.");
  EXPECT_EQ(has::FindWriting(t).Writing(), "second");

  t->Remove(has::FindWriting(t));
  EXPECT_EQ(has::FindDescription(t).Description(), "third");
  EXPECT_FALSE(has::FindWriting(t).Found());
}

// Record fields build attributes; REF is the reference; LOCATION is skipped quietly;
// unknown fields are logged with the record number when there is one.
TEST_F(ThingTest, UnmarshalBuildsAttributesFromFields) {
  auto t = NewThing();
  t->Unmarshal(3, {{"FAKENAME", "a ball"},
                   {"FAKEDESC", "Round."},
                   {"REF", " ball "},
                   {"LOCATION", "L1"},
                   {"FOO", "x"},
                   {"LOCATE", ""}});
  EXPECT_EQ(t->FindAttrs(has::Kind::kName).size() + t->FindAttrs(has::Kind::kDescription).size(),
            2u);
  EXPECT_EQ(has::FindName(t).Name(""), "a ball");
  EXPECT_EQ(t->Ref(), "BALL");
  EXPECT_FALSE(has::FindLocate(t).Found());
  EXPECT_THAT(Logged("Unknown attribute"),
              ElementsAre(HasSubstr("[Record: 3] Unknown attribute: FOO")));
  EXPECT_TRUE(Logged("LOCATION").empty());

  lines_.clear();
  NewThing()->Unmarshal(-1, {{"FOO", "x"}});
  ASSERT_EQ(Logged("Unknown attribute").size(), 1u);
  EXPECT_THAT(lines_[0], ::testing::Not(HasSubstr("Record")));
  EXPECT_THAT(lines_[0], HasSubstr("Unknown attribute: FOO"));
}

// A thing written to a record jar and read back has the same attributes, and the
// saved reference is the UID the thing had, not its REF.
TEST_F(ThingTest, MarshalRoundTripsThroughRecordJar) {
  auto box = NewThing();
  box->Unmarshal(
      -1,
      {{"REF", "BOX"}, {"FAKENAME", "a box"}, {"FAKEDESC", "Made of wood."}, {"INVENTORY", ""}});
  auto coin = NewThing(Named("a coin"));
  auto key = NewThing(Named("a key"));
  has::Inventory& inv = has::FindInventory(box);
  inv.Add(coin);
  inv.Enable(coin);
  inv.Add(key);

  recordjar::Record record = box->Marshal();
  EXPECT_EQ(record["ref"], box->UID());
  EXPECT_EQ(record.count("locate"), 0u);
  EXPECT_EQ(record["inventory"], recordjar::encode::KeywordList(
                                     std::vector<std::string>{coin->UID(), "!" + key->UID()}));

  std::stringstream file;
  recordjar::Jar{record}.Write(file, "fakedesc", {});
  recordjar::Jar jar = recordjar::Read(file, "FAKEDESC");
  ASSERT_EQ(jar.size(), 1u);
  auto back = NewThing();
  back->Unmarshal(1, jar[0]);
  EXPECT_EQ(back->Ref(), box->UID());
  EXPECT_EQ(has::FindName(back).Name(""), "a box");
  EXPECT_EQ(has::FindDescription(back).Description(), "Made of wood.");
  EXPECT_TRUE(has::FindInventory(back).Found());
  EXPECT_TRUE(has::FindInventory(back).Everything().empty());  // loaders add the things
  EXPECT_TRUE(Logged("Unknown attribute").empty());
}

// Copy gives a container an empty inventory; DeepCopy copies its contents with new
// UIDs, placed in the new inventory.
TEST_F(ThingTest, CopyAndDeepCopy) {
  auto coin = NewThing(Named("a coin"));
  auto box = NewThing(Named("a box"), NewInventory({coin}));
  box->Unmarshal(-1, {{"REF", "BOX"}});

  has::ThingPtr shallow = box->Copy();
  EXPECT_NE(shallow->UID(), box->UID());
  EXPECT_EQ(shallow->Ref(), "BOX");
  EXPECT_EQ(has::FindName(shallow).Name(""), "a box");
  EXPECT_TRUE(has::FindInventory(shallow).Found());
  EXPECT_TRUE(has::FindInventory(shallow).Contents().empty());
  EXPECT_EQ(has::FindName(shallow).Parent(), shallow.get());

  has::ThingPtr deep = box->DeepCopy();
  auto contents = has::FindInventory(deep).Contents();
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_NE(contents[0], coin);
  EXPECT_NE(contents[0]->UID(), coin->UID());
  EXPECT_EQ(has::FindName(contents[0]).Name(""), "a coin");
  EXPECT_EQ(has::FindLocate(contents[0]).Where(), &has::FindInventory(deep));
  EXPECT_EQ(has::FindInventory(box).Contents(), std::vector<has::ThingPtr>{coin});
}

// Freeing twice counts once and warns once; a freed thing answers with absent values,
// and an attribute reference taken before Free stays usable.
TEST_F(ThingTest, FreeTwiceCountsOnce) {
  auto t = NewThing(Named("a rock"));
  has::Name& before = has::FindName(t);
  uint64_t live = ThingCount();
  t->Free();
  EXPECT_TRUE(t->Freed());
  EXPECT_EQ(ThingCount(), live - 1);
  t->Free();
  EXPECT_EQ(ThingCount(), live - 1);
  EXPECT_THAT(Logged("Warning, already freed: "), ElementsAre(HasSubstr(t->String())));
  EXPECT_FALSE(has::FindName(t).Found());
  EXPECT_EQ(before.Parent(), nullptr);
  EXPECT_EQ(before.Name("x"), "a rock");
  EXPECT_EQ(t->UID().substr(0, 5), "#UID-");  // a freed thing still prints as before
  t->Add(Named("again"));                     // a freed thing takes nothing back
  EXPECT_FALSE(has::FindName(t).Found());
}

// A temporary thing leaves the count once, and a later Free does not count it again.
TEST_F(ThingTest, NotUniqueTakesTheThingOffTheCount) {
  auto t = NewThing();
  uint64_t live = ThingCount();
  t->NotUnique();
  EXPECT_EQ(t->UID(), "");
  EXPECT_EQ(ThingCount(), live - 1);
  t->NotUnique();
  t->Free();
  t->Free();
  EXPECT_EQ(ThingCount(), live - 1);
  EXPECT_TRUE(Logged("already freed").empty());
}

// Unique resettable things and players are not collectable.
TEST_F(ThingTest, Collectable) {
  EXPECT_TRUE(NewThing()->Collectable());
  EXPECT_TRUE(NewThing(std::make_unique<FakeReset>(true))->Collectable());
  EXPECT_FALSE(NewThing(std::make_unique<FakeReset>(false))->Collectable());
  EXPECT_FALSE(NewThing(std::make_unique<FakePlayer>())->Collectable());
}

// A thing's hooks run after those of its contents; a thing without hooks visits
// nothing.
TEST_F(ThingTest, LoadHooksVisitContentsFirst) {
  std::vector<std::string> calls;
  auto mobile = NewThing(std::make_unique<FakeHook>("mobile", &calls));
  auto room = NewThing(NewInventory({mobile}));
  room->LoadHooks();
  EXPECT_TRUE(calls.empty());

  auto chest = NewThing(NewInventory({mobile}), std::make_unique<FakeHook>("chest", &calls));
  chest->LoadHooks();
  EXPECT_THAT(calls, ElementsAre("mobile", "chest"));
}

// SetOrigins marks where resettable things are now, all the way down, disabled
// things included.
TEST_F(ThingTest, SetOriginsReachesEverything) {
  auto gem = NewThing(std::make_unique<FakeReset>(false));
  auto rock = NewThing();
  auto bag = NewThing(std::make_unique<FakeReset>(false), NewInventory({gem}));
  auto room = NewThing(NewInventory({bag}));
  has::FindInventory(bag).Add(rock);
  auto hidden = NewThing(std::make_unique<FakeReset>(false));
  has::FindInventory(room).Add(hidden);

  room->SetOrigins();
  EXPECT_EQ(has::FindLocate(bag).Origin(), &has::FindInventory(room));
  EXPECT_EQ(has::FindLocate(gem).Origin(), &has::FindInventory(bag));
  EXPECT_EQ(has::FindLocate(hidden).Origin(), &has::FindInventory(room));
  EXPECT_EQ(has::FindLocate(rock).Origin(), nullptr);  // no Reset: no origin
}

// The thing's line, its attributes in a branch, and a failing attribute dump replaced
// by an error line.
TEST_F(ThingTest, DumpLines) {
  auto t = NewThing(Named("a ball"), std::make_unique<FakeBroken>(),
                    std::make_unique<FakeDescription>("Round."));
  t->Unmarshal(-1, {{"REF", "BALL"}});
  text::tree::Tree tree;
  text::tree::Node* line = t->Dump(tree.Branch());
  ASSERT_NE(line, nullptr);
  std::string out = tree.Render();
  EXPECT_THAT(out, HasSubstr(t->String() +
                             " (\"a ball\"), ref: \"BALL\", collectable: true, attributes: 3"));
  EXPECT_THAT(t->String(), MatchesRegex("0x[0-9a-f]+ \\*attr\\.Thing - uid: #UID-[0-9A-Z]+"));
  EXPECT_THAT(out, MatchesRegex("(.|\n)*0x[0-9a-f]+ \\*attr\\.Name - \"a ball\"(.|\n)*"));
  EXPECT_THAT(out, MatchesRegex("(.|\n)*0x[0-9a-f]+ \\*attr\\.OnReset - \\(error boom\\)(.|\n)*"));
  EXPECT_THAT(out, MatchesRegex("(.|\n)*0x[0-9a-f]+ \\*attr\\.Description - \"Round\\.\"(.|\n)*"));

  // Without a name the dump says so.
  text::tree::Tree unnamed;
  NewThing()->Dump(unnamed.Branch());
  EXPECT_THAT(unnamed.Render(),
              HasSubstr("(\"???\"), ref: \"\", collectable: true, attributes: 0"));
}

// DumpToLog logs the caller's place and the label before the rendering.
TEST_F(ThingTest, DumpToLog) {
  auto t = NewThing(Named("a ball"));
  t->DumpToLog("after get");
  ASSERT_EQ(Logged("Debug @ ").size(), 1u);
  EXPECT_THAT(lines_[0], HasSubstr("thing_test.cc:"));
  EXPECT_THAT(lines_[0], HasSubstr("(\"after get\")\n"));
  EXPECT_THAT(lines_[0], HasSubstr(t->String()));
}

// Many readers may look attributes up while another thread frees the thing: the
// lookups see either the attribute or the absent value, never freed memory.
TEST_F(ThingTest, FindAttrDuringFree) {
  for (int round = 0; round < 20; ++round) {
    auto t = NewThing(Named("a ball"), NewInventory({NewThing(Named("a coin"))}));
    std::atomic<bool> go{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
      readers.emplace_back([&] {
        while (!go) {
        }
        for (int n = 0; n < 2000; ++n) {
          std::string name = has::FindName(t).Name("gone");
          EXPECT_TRUE(name == "a ball" || name == "gone");
        }
      });
    }
    go = true;
    t->Free();
    for (auto& r : readers) r.join();
  }
}

}  // namespace
}  // namespace veskar::attr
