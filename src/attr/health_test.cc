#include "attr/health.h"

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/init.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "has/thing.h"
#include "log/log.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using std::chrono::seconds;
using ::testing::Contains;
using ::testing::HasSubstr;

// The time regeneration sees, set by each test.
int64_t now = 0;
int64_t FakeNow() { return now; }

class HealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Init();
    now = 1'000'000;
    SetHealthClockForTesting(&FakeNow);
  }
  void TearDown() override { SetHealthClockForTesting(nullptr); }
};

using Pair = std::pair<int, int>;

// Regeneration starts one period after the first look; then each period boundary
// passed since the last look gives regens points, up to the maximum, and the
// schedule stays on the grid of boundaries however late the look comes.
TEST_F(HealthTest, RegenerationOnTheGrid) {
  Health h(10, 30, 2, seconds(10));
  now += 100;
  EXPECT_EQ(h.State(), Pair(10, 30));  // off: nothing

  h.AutoUpdate(true);
  const int64_t start = now;
  EXPECT_EQ(h.State(), Pair(10, 30));  // the first look starts the first period
  now = start + 9;
  EXPECT_EQ(h.State(), Pair(10, 30));
  now = start + 10 + 25;  // two whole periods after the first boundary, and 5 s more
  EXPECT_EQ(h.State(), Pair(16, 30));
  now = start + 10 + 29;  // still before the next boundary, 5 s after the last look
  EXPECT_EQ(h.State(), Pair(16, 30));
  now = start + 10 + 30;
  EXPECT_EQ(h.State(), Pair(18, 30));
  now += 1000;
  EXPECT_EQ(h.State(), Pair(30, 30));  // capped

  // At the maximum the schedule still moves on: a wound taken later heals at the
  // next boundary of the same grid.
  now = start + 10 + 2000 + 3;
  h.Adjust(-5);
  EXPECT_EQ(h.State(), Pair(25, 30));
  now = start + 10 + 2010 - 1;
  EXPECT_EQ(h.State(), Pair(25, 30));
  now = start + 10 + 2010;
  EXPECT_EQ(h.State(), Pair(27, 30));

  // Switching off stops it; switching on again restarts the schedule.
  h.AutoUpdate(false);
  now += 100;
  EXPECT_EQ(h.State(), Pair(27, 30));
  h.AutoUpdate(true);
  EXPECT_EQ(h.State(), Pair(27, 30));
  now += 10;
  EXPECT_EQ(h.State(), Pair(29, 30));
}

// Adjust regenerates first, then keeps the points within 0 to the maximum.
TEST_F(HealthTest, AdjustClamps) {
  Health h(20, 30, 2, seconds(10));
  h.Adjust(-500);
  EXPECT_EQ(h.State(), Pair(0, 30));
  h.Adjust(+500);
  EXPECT_EQ(h.State(), Pair(30, 30));
  h.Adjust(-3);
  EXPECT_EQ(h.State(), Pair(27, 30));
  h.Adjust(std::numeric_limits<int>::max());
  EXPECT_EQ(h.State(), Pair(30, 30));
  h.Adjust(std::numeric_limits<int>::min());
  EXPECT_EQ(h.State(), Pair(0, 30));

  Health r(20, 30, 2, seconds(10));
  r.AutoUpdate(true);
  r.State();
  now += 10;
  r.Adjust(-1);  // the boundary just passed counts before the wound
  EXPECT_EQ(r.State(), Pair(21, 30));
}

// Neither a long absence nor extreme settings overflow; a period or share below zero
// gives no regeneration.
TEST_F(HealthTest, ExtremesStayInRange) {
  Health big(0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), seconds(1));
  big.AutoUpdate(true);
  big.State();
  now += 1'000'000'000;
  EXPECT_EQ(big.State(), Pair(std::numeric_limits<int>::max(), std::numeric_limits<int>::max()));

  for (auto [regens, freq] : {std::pair{-2, 10}, std::pair{2, -10}, std::pair{2, 0}}) {
    Health h(10, 30, regens, seconds(freq));
    h.AutoUpdate(true);
    h.State();
    now += 100;
    EXPECT_EQ(h.State(), Pair(10, 30)) << regens << " every " << freq;
  }
}

// The colour follows the share left; the current points are padded with hard spaces
// to the width of the maximum; the label follows the style.
TEST_F(HealthTest, Prompt) {
  const std::string m = "\x1b[35m", green = "\x1b[32m", yellow = "\x1b[33m", red = "\x1b[31m";
  const std::string pad = "\u2420";
  struct Case {
    int current, maximum;
    has::PromptStyle style;
    std::string want;
  };
  const Case cases[] = {
      {100, 100, has::StyleShort, "H:" + green + "100" + m},
      {76, 100, has::StyleShort, "H:" + green + pad + "76" + m},
      {75, 100, has::StyleShort, "H:" + yellow + pad + "75" + m},
      {26, 100, has::StyleShort, "H:" + yellow + pad + "26" + m},
      {25, 100, has::StyleShort, "H:" + red + pad + "25" + m},
      {5, 100, has::StyleShort, "H:" + red + pad + pad + "5" + m},
      {0, 100, has::StyleShort, "H:" + red + pad + pad + "0" + m},
      {7, 10, has::StyleLong, "Health: " + yellow + pad + "7" + m + "/10 "},
      {30, 30, has::StyleLong, "Health: " + green + "30" + m + "/30 "},
      {7, 10, 9, yellow + pad + "7" + m},
      {7, 10, has::StyleBrief, ""},
      {7, 10, has::StyleNone, ""},
      {0, 0, has::StyleShort, ""},  // no maximum: no health prompt
  };
  for (const Case& c : cases) {
    Health h(c.current, c.maximum, 2, seconds(10));
    EXPECT_EQ(h.Prompt(c.style), c.want) << c.current << "/" << c.maximum << " style " << c.style;
  }

  // The prompt regenerates too.
  Health h(7, 10, 2, seconds(10));
  h.AutoUpdate(true);
  h.Prompt(has::StyleShort);
  now += 10;
  EXPECT_EQ(h.Prompt(has::StyleShort), "H:" + green + pad + "9" + m);

  has::Health& absent = has::FindHealth(NewThing());
  EXPECT_EQ(absent.Prompt(has::StyleLong), "");
  EXPECT_EQ(absent.State(), Pair(0, 0));
}

// The field reads both spellings of each key, logs unknown keys, and is written back
// with the long names and the period as a duration (the pair list encoder
// upper-cases its values).
TEST_F(HealthTest, RecordField) {
  std::vector<std::string> lines;
  log::SetSink([&lines](std::string_view line) { lines.emplace_back(line); });
  has::AttributePtr a = Health::Decode("CUR→20 MAX→30 FREQ→10s REGENS→2 COLOUR→RED");
  has::AttributePtr b = Health::Decode("current:5 maximum:40 frequency:1m30s regenerates:3");
  has::AttributePtr c = Health::Decode("CUR→x MAX→50");
  log::SetSink(nullptr);
  EXPECT_THAT(lines,
              Contains(HasSubstr("Health.unmarshal unknown attribute: \"COLOUR\": \"RED\"\n")));

  EXPECT_EQ(a->Marshal(), (std::pair<std::string, std::string>(
                              "health", "CURRENT→20 FREQUENCY→10S MAXIMUM→30 REGENERATES→2")));
  EXPECT_EQ(b->Marshal().second, "CURRENT→5 FREQUENCY→1M30S MAXIMUM→40 REGENERATES→3");
  EXPECT_EQ(c->As<has::Health>()->State(), Pair(0, 50));  // a bad number reads as 0

  // What is written reads back the same, and it regenerates on the period read.
  has::AttributePtr again = Health::Decode(b->Marshal().second);
  EXPECT_EQ(again->Marshal(), b->Marshal());
  has::Health& h = *again->As<has::Health>();
  h.AutoUpdate(true);
  h.State();
  now += 90;
  EXPECT_EQ(h.State(), Pair(8, 40));

  // Through the registry, as a zone or player record gives it.
  auto t = NewThing();
  t->Unmarshal(-1, {{"HEALTH", "CUR→1 MAX→2"}});
  EXPECT_EQ(has::FindHealth(t).State(), Pair(1, 2));
}

// A creature's copy (its respawn) heals as the creature did; a player's copy does not
// until it enters the game.
TEST_F(HealthTest, CreatureCopyKeepsRegenerating) {
  for (bool player : {false, true}) {
    has::ThingPtr t = player ? NewThing(NewHealth(10, 30, 2, seconds(10)), NewPlayer({}))
                             : NewThing(NewHealth(10, 30, 2, seconds(10)));
    has::FindHealth(t).AutoUpdate(true);
    has::ThingPtr copy = t->Copy();
    has::Health& c = has::FindHealth(copy);
    c.State();
    now += 10;
    EXPECT_EQ(c.State(), Pair(player ? 10 : 12, 30)) << (player ? "player" : "creature");
    copy->Free();
    t->Free();
  }
}

// A copy keeps the points and the settings but not the schedule: regeneration is off.
TEST_F(HealthTest, CopyHasRegenerationOff) {
  Health h(10, 30, 2, seconds(10));
  h.AutoUpdate(true);
  h.State();
  has::AttributePtr copy = h.Copy();
  now += 10;
  EXPECT_EQ(h.State(), Pair(12, 30));
  has::Health& c = *copy->As<has::Health>();
  EXPECT_EQ(c.State(), Pair(10, 30));
  EXPECT_EQ(copy->Marshal(), Health(10, 30, 2, seconds(10)).Marshal());
  c.AutoUpdate(true);
  c.State();
  now += 10;
  EXPECT_EQ(c.State(), Pair(12, 30));  // same regens and period
}

// A player's health prints plain numbers, any other thing's signed numbers.
TEST_F(HealthTest, Dump) {
  auto writer = std::shared_ptr<has::Writer>();
  auto player = NewThing(NewHealth(7, 10, 2, seconds(10)), NewPlayer(writer));
  has::FindHealth(player).AutoUpdate(true);
  auto mobile = NewThing(NewHealth(7, 10, 2, seconds(10)));

  text::tree::Tree a;
  has::FindHealth(player).Dump(a.Branch());
  EXPECT_THAT(a.Render(),
              ::testing::MatchesRegex(".*0x[0-9a-f]+ \\*attr\\.Health - current: 7, maximum: 10, "
                                      "regens: 2, frequency: 10, autoUpdate: true\n"));
  text::tree::Tree b;
  has::FindHealth(mobile).Dump(b.Branch());
  EXPECT_THAT(b.Render(), ::testing::MatchesRegex(
                              ".*0x[0-9a-f]+ \\*attr\\.Health - current: \\+7, maximum: \\+10, "
                              "regens: \\+2, frequency: \\+10, autoUpdate: false\n"));
}

}  // namespace
}  // namespace veskar::attr
