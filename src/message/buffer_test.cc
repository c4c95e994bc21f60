#include "message/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "log/log.h"
#include "message/fake_writer_test.h"

namespace veskar::message {
namespace {

using fakes::FakeWriter;

struct DeliveryCase {
  const char* name;
  bool omit_lf;
  std::function<void(Buffer&)> fill;
  std::vector<std::string> writes;  // what one delivery writes
};

// The byte layout of deliveries: line feeds between messages, the reset in front of
// text that does not begin with a colour, and the empty block of a silent actor.
TEST(BufferTest, DeliveryLayout) {
  const DeliveryCase cases[] = {
      {"actor, two plain messages",
       true,
       [](Buffer& b) {
         b.Send("first");
         b.Send("second");
       },
       {"\x1b[0mfirst\nsecond\n"}},
      {"actor, first message in colour",
       true,
       [](Buffer& b) { b.SendGood("Hi"); },
       {"\x1b[32mHi\n"}},
      {"actor, nothing sent", true, [](Buffer&) {}, {""}},
      {"observer, nothing sent", false, [](Buffer&) {}, {}},
      {"observer, one yellow message",
       false,
       [](Buffer& b) { b.SendInfo("Bob", " arrives."); },
       {"\n\x1b[33mBob arrives.\n"}},
      {"observer, plain message", false, [](Buffer& b) { b.Send("plain"); }, {"\x1b[0m\nplain\n"}},
      {"observer, empty Send still counts", false, [](Buffer& b) { b.Send(); }, {"\x1b[0m\n\n"}},
      {"append joins with a blank",
       true,
       [](Buffer& b) {
         b.SendGood("One.");
         b.Append("Two.");
       },
       {"\x1b[32mOne. Two.\n"}},
      {"append after a line feed starts the next line",
       true,
       [](Buffer& b) {
         b.SendBad("One.\n");
         b.Append("Two.");
       },
       {"\x1b[31mOne.\nTwo.\n"}},
      {"append as the first message",
       false,
       [](Buffer& b) { b.Append("a", "b"); },
       {"\x1b[0m\nab\n"}},
      {"silent buffer ignores writes",
       false,
       [](Buffer& b) {
         b.Silent(true);
         b.Send("x");
         b.Append("y");
         b.SendInfo("z");
       },
       {}},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    b.OmitLF(c.omit_lf);
    c.fill(b);
    FakeWriter w;
    b.Deliver(w);
    EXPECT_EQ(w.writes, c.writes);
    EXPECT_EQ(b.Len(), 0);
    EXPECT_EQ(b.Text(), "");
  }
}

// One delivery goes to every writer given, in order; null writers are skipped.
TEST(BufferTest, DeliverToSeveralWriters) {
  Buffer b;
  b.SendInfo("hello");
  FakeWriter w1, w2;
  FakeWriter* none = nullptr;
  b.Deliver(w1, none, &w2);
  EXPECT_EQ(w1.writes, std::vector<std::string>{"\n\x1b[33mhello\n"});
  EXPECT_EQ(w2.writes, w1.writes);
}

TEST(BufferTest, SettersReturnThePreviousValue) {
  Buffer b;
  EXPECT_FALSE(b.OmitLF(true));
  EXPECT_TRUE(b.OmitLF(false));
  EXPECT_FALSE(b.Silent(true));
  EXPECT_TRUE(b.Silent(false));
}

// The pool is sized from the player limit and logs its size; a reused buffer comes
// back empty with both flags off, and a full pool drops what it is offered.
TEST(PoolTest, SizedFromMaxPlayersAndReusesBuffers) {
  std::vector<std::string> lines;
  log::SetSink([&](std::string_view line) { lines.emplace_back(line); });
  config::ResetDefaults();
  config::Server.MaxPlayers = 127;
  Init();
  EXPECT_EQ(PoolCapacity(), 0u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Allocated pool for 0 buffers"), std::string::npos) << lines[0];

  config::Server.MaxPlayers = 256;
  Init();
  size_t capacity = PoolCapacity();
  EXPECT_GE(capacity, 8u);
  EXPECT_EQ(capacity % 8, 0u);
  log::SetSink(nullptr);

  BufferPtr b = AcquireBuffer();
  b->OmitLF(true);
  b->Silent(true);
  b->Append("left over");
  Buffer* raw = b.get();
  ReleaseBuffer(std::move(b));
  BufferPtr again = AcquireBuffer();
  EXPECT_EQ(again.get(), raw);
  EXPECT_EQ(again->Text(), "");
  EXPECT_FALSE(again->OmitLF(false));
  EXPECT_FALSE(again->Silent(false));

  std::vector<BufferPtr> many;
  for (size_t i = 0; i < capacity + 5; ++i) many.push_back(AcquireBuffer());
  for (BufferPtr& p : many) ReleaseBuffer(std::move(p));  // the surplus is dropped
  ReleaseBuffer(nullptr);
  config::ResetDefaults();
}

// An absurd player limit sizes the pool without reserving it: start-up neither runs out
// of memory nor fails on the length (it did for 100000000000 and for the largest
// integer), logs the size, and the pool still works.
TEST(PoolTest, AbsurdMaxPlayersReservesNothingUpFront) {
  for (int64_t players : {int64_t{100000000000}, std::numeric_limits<int64_t>::max()}) {
    std::vector<std::string> lines;
    log::SetSink([&](std::string_view line) { lines.emplace_back(line); });
    config::ResetDefaults();
    config::Server.MaxPlayers = players;
    Init();
    log::SetSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(fmt::format("Allocated pool for {} buffers", PoolCapacity())),
              std::string::npos)
        << lines[0];
    BufferPtr b = AcquireBuffer();
    Buffer* raw = b.get();
    ReleaseBuffer(std::move(b));
    EXPECT_EQ(AcquireBuffer().get(), raw);
  }
  config::ResetDefaults();
}

}  // namespace
}  // namespace veskar::message
