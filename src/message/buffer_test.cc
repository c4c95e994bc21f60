#include "message/buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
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

// A message left to come later is laid out as the same message sent now would be:
// delivered with the reply known, every block gives the bytes of the block that
// sends the reply's text directly (line feeds, the reset, a blank before Append).
TEST(BufferTest, LaterMessagesKeepTheLayout) {
  struct Case {
    const char* name;
    bool omit_lf;
    int replies;  // the segments a delivery has for replies
    // Fills the buffer; reply sends the save's reply, now or later.
    std::function<void(Buffer&, const std::function<void()>& reply)> fill;
  };
  const Case cases[] = {
      {"actor, the reply alone", true, 1, [](Buffer&, const auto& reply) { reply(); }},
      {"actor, after a message", true, 1,
       [](Buffer& b, const auto& reply) {
         b.SendInfo("You junk the gem.");
         reply();
       }},
      {"actor, before a message", true, 1,
       [](Buffer& b, const auto& reply) {
         reply();
         b.SendGood("You leave this world behind.");
       }},
      {"actor, before a plain message", true, 1,
       [](Buffer& b, const auto& reply) {
         reply();
         b.Send("plain");
       }},
      {"actor, after a plain message: the reset shifts it", true, 1,
       [](Buffer& b, const auto& reply) {
         b.Send("plain");
         reply();
         b.Send("more");
       }},
      {"actor, continued by Append", true, 1,
       [](Buffer& b, const auto& reply) {
         reply();
         b.Append("And more.");
       }},
      {"actor, two replies", true, 2,
       [](Buffer& b, const auto& reply) {
         reply();
         b.SendInfo("You drop the bag.");
         reply();
       }},
      {"observer, the reply alone", false, 1, [](Buffer&, const auto& reply) { reply(); }},
      {"observer, before a plain message", false, 1,
       [](Buffer& b, const auto& reply) {
         reply();
         b.Send("plain");
       }},
      {"actor, silent", true, 0,
       [](Buffer& b, const auto& reply) {
         b.Silent(true);
         reply();
       }},
      {"observer, silent", false, 0,
       [](Buffer& b, const auto& reply) {
         b.Silent(true);
         reply();
       }},
  };
  for (bool ok : {true, false}) {
    const std::string text = ok ? "You have been saved." : "Oops!";
    auto later = std::make_shared<fakes::FakeLater>(std::string(ok ? kGreen : kRed) + text);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ok ? ", saved" : ", failed"));
      Buffer now, held;
      now.OmitLF(c.omit_lf);
      held.OmitLF(c.omit_lf);
      c.fill(now, [&] { ok ? now.SendGood(text) : now.SendBad(text); });
      c.fill(held, [&] { held.SendLater(later); });
      EXPECT_EQ(held.Len(), now.Len());
      FakeWriter direct, segmented;
      now.Deliver(direct);
      held.Deliver(segmented);
      EXPECT_EQ(segmented.writes, direct.writes);
      EXPECT_TRUE(direct.segments.empty());
      int replies = 0;
      for (const auto& pieces : segmented.segments) {
        replies += static_cast<int>(std::count(pieces.begin(), pieces.end(), "<later>"));
      }
      EXPECT_EQ(replies, c.replies) << "one segment per reply";
      EXPECT_EQ(held.Len(), 0);
    }
  }
}

// The reply's place travels beside the text, which holds nothing of it: the block
// goes out as the text before it, the reply, and the text after. A writer that takes
// no segments is given the text alone; the next block has none.
TEST(BufferTest, LaterMessageIsASegment) {
  auto pending = std::make_shared<fakes::FakeLater>(std::nullopt);
  Buffer b;
  b.OmitLF(true);
  b.SendInfo("You junk the gem.");
  b.SendLater(pending);
  b.SendGood("You leave this world behind.");
  EXPECT_EQ(b.Text(), "\x1b[33mYou junk the gem.\n\n\x1b[32mYou leave this world behind.");
  FakeWriter w;
  struct TextOnly {
    size_t Write(std::string_view data) {
      text += data;
      return data.size();
    }
    std::string text;
  } plain;
  b.Deliver(w, plain);
  ASSERT_EQ(w.segments.size(), 1u);
  EXPECT_EQ(w.segments[0], (std::vector<std::string>{"\x1b[33mYou junk the gem.\n", "<later>",
                                                     "\n\x1b[32mYou leave this world behind.\n"}));
  EXPECT_EQ(plain.text, "\x1b[33mYou junk the gem.\n\n\x1b[32mYou leave this world behind.\n");

  b.SendGood("Next.");
  b.Deliver(w);
  EXPECT_EQ(w.writes.back(), "\x1b[32mNext.\n");
  EXPECT_EQ(w.segments.size(), 1u) << "a block without a later message is a plain write";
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
