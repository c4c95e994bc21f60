#include "message/msg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/inventory.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "config/config.h"
#include "has/writer.h"
#include "message/fake_writer_test.h"

namespace veskar::message {
namespace {

using fakes::FakeWriter;

class MsgTest : public ::testing::Test {
 protected:
  void TearDown() override { config::Inventory.CrowdSize = 10; }

  std::unique_ptr<attr::Inventory> a_ = attr::NewInventory();
  std::unique_ptr<attr::Inventory> b_ = attr::NewInventory();
  std::unique_ptr<attr::Inventory> c_ = attr::NewInventory();
};

// The actor gets its leading line feed suppressed, every locked inventory its own
// observers' buffer, and Observer is the entry of the actor's location.
TEST_F(MsgTest, AllocateGivesEachLockItsBuffer) {
  Msg m;
  EXPECT_FALSE(m.Allocated());
  has::Inventory* locks[] = {a_.get(), b_.get()};
  m.Allocate(a_.get(), locks);
  ASSERT_TRUE(m.Allocated());
  m.Actor().Send("hi");
  m.Participant().Send("you");
  m.Observer().SendInfo("seen in a");
  m.Observers(b_.get()).SendInfo("seen in b");
  EXPECT_EQ(m.Actor().Text(), "hi");
  EXPECT_EQ(m.Participant().Text(), "\nyou");
  EXPECT_EQ(m.Observers(a_.get()).Text(), "\n\x1b[33mseen in a");
  EXPECT_EQ(m.Observers(b_.get()).Text(), "\n\x1b[33mseen in b");
  EXPECT_TRUE(m.HasObserver());
  EXPECT_EQ(m.Observers().Size(), 2u);
}

// A command that runs again with more locks keeps what it wrote in the earlier run,
// and the new inventory gets a fresh buffer.
TEST_F(MsgTest, AllocateAgainKeepsContents) {
  Msg m;
  has::Inventory* first[] = {a_.get()};
  m.Allocate(a_.get(), first);
  m.Actor().Send("one");
  m.Observer().Send("there");
  has::Inventory* second[] = {a_.get(), b_.get()};
  m.Allocate(a_.get(), second);
  m.Actor().Send("two");
  EXPECT_EQ(m.Actor().Text(), "one\ntwo");
  EXPECT_EQ(m.Actor().Len(), 2);
  EXPECT_EQ(m.Observer().Text(), "\nthere");
  EXPECT_EQ(m.Observers(b_.get()).Len(), 0);
  EXPECT_EQ(m.Observers().Size(), 2u);
}

// Writes to buffers that are not there are dropped: the observers of an inventory
// that is not locked, the observers of a nowhere actor, everything before Allocate.
TEST_F(MsgTest, MissingBuffersDropWrites) {
  Msg m;
  m.Actor().Send("early");
  EXPECT_EQ(m.Actor().Len(), 0);
  has::Inventory* locks[] = {a_.get()};
  m.Allocate(nullptr, locks);
  EXPECT_FALSE(m.HasObserver());
  m.Observer().SendInfo("lost");
  m.Observers(c_.get()).SendBad("lost too");
  m.Observers(nullptr).Send("and this");
  EXPECT_EQ(m.Observer().Len(), 0);
  EXPECT_EQ(m.Observers(c_.get()).Len(), 0);
  EXPECT_EQ(m.Observers(a_.get()).Len(), 0);
  EXPECT_EQ(m.Actor().Len(), 0);
}

// A crowded location's observers hear nothing.
TEST_F(MsgTest, CrowdedLocationIsSilent) {
  config::Inventory.CrowdSize = 0;
  has::ThingPtr player = attr::NewThing(attr::NewPlayer(std::weak_ptr<has::Writer>()));
  b_->Add(player);
  b_->Enable(player);
  ASSERT_TRUE(b_->Crowded());
  Msg m;
  has::Inventory* locks[] = {a_.get(), b_.get()};
  m.Allocate(b_.get(), locks);
  m.Observers().SendInfo("hello");
  EXPECT_EQ(m.Observers(a_.get()).Len(), 1);
  EXPECT_EQ(m.Observer().Len(), 0);
  b_->Remove(player);
}

// Silent on the map returns the two sets that let every buffer go back to its own
// previous mode; Filter keeps only inventories that have a buffer.
TEST_F(MsgTest, MapSilentRestoresAndFilterSkipsAbsent) {
  Msg m;
  has::Inventory* locks[] = {a_.get(), b_.get()};
  m.Allocate(a_.get(), locks);
  m.Observers(b_.get()).Silent(true);

  auto [was_silent, was_not] = m.Observers().Silent(true);
  EXPECT_EQ(was_silent.Size(), 1u);
  EXPECT_EQ(was_not.Size(), 1u);
  m.Observers().SendInfo("muted");
  EXPECT_EQ(m.Observers(a_.get()).Len(), 0);
  was_silent.Silent(true);
  was_not.Silent(false);
  m.Observers().SendInfo("back");
  EXPECT_EQ(m.Observers(a_.get()).Len(), 1);
  EXPECT_EQ(m.Observers(b_.get()).Len(), 0);

  Buffers some = m.Observers().Filter({c_.get(), a_.get(), a_.get(), nullptr});
  ASSERT_EQ(some.Size(), 1u);
  EXPECT_EQ(some.Find(a_.get()), &m.Observers(a_.get()));
  EXPECT_EQ(some.Find(c_.get()), nullptr);
  some.SendInfo("filtered");
  EXPECT_EQ(m.Observers(a_.get()).Len(), 2);
}

// Swapping exchanges the buffers themselves, so a nested command run for the
// participant writes where the participant reads.
TEST_F(MsgTest, SwapActorParticipant) {
  Msg m;
  m.Allocate(nullptr, {});
  m.Actor().Send("to actor");
  m.SwapActorParticipant();
  m.Participant().Send("also to actor");
  m.Actor().Send("to participant");
  m.SwapActorParticipant();
  EXPECT_EQ(m.Actor().Text(), "to actor\nalso to actor");
  EXPECT_EQ(m.Participant().Text(), "\nto participant");
}

// Deallocate forgets every buffer; writes afterwards go nowhere, and a later
// Allocate starts clean.
TEST_F(MsgTest, DeallocateForgetsBuffers) {
  Msg m;
  has::Inventory* locks[] = {a_.get()};
  m.Allocate(a_.get(), locks);
  m.Observer().Send("x");
  m.Observer().Silent(false);
  m.Deallocate();
  EXPECT_FALSE(m.Allocated());
  EXPECT_FALSE(m.HasObserver());
  EXPECT_TRUE(m.Observers().Empty());
  m.Observer().Silent(false);  // a careless handler turning the sink on
  m.Observer().Send("kept?");
  m.Deallocate();
  EXPECT_EQ(m.Observer().Len(), 0);
  m.Allocate(a_.get(), locks);
  EXPECT_EQ(m.Observer().Len(), 0);
  EXPECT_EQ(m.Actor().Len(), 0);
}

// DeliverEach writes one block to every writer of a group, then empties the buffer.
TEST(BufferGroupTest, DeliverEachWritesToEveryone) {
  Buffer b;
  b.SendInfo("boom");
  FakeWriter w1, w2;
  std::vector<FakeWriter*> group = {&w1, nullptr, &w2};
  b.DeliverEach(group);
  EXPECT_EQ(w1.writes, std::vector<std::string>{"\n\x1b[33mboom\n"});
  EXPECT_EQ(w2.writes, w1.writes);
  EXPECT_EQ(b.Len(), 0);
  b.DeliverEach(group);
  EXPECT_EQ(w1.writes.size(), 1u);
}

}  // namespace
}  // namespace veskar::message
