#include "attr/directions.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "attr/exits.h"
#include "attr/init.h"
#include "has/thing.h"

namespace veskar::attr {
namespace {

// Every accepted form of a word maps to its code; other spellings are tried again
// trimmed and upper-cased; anything else is no direction.
TEST(DirectionsTest, NormalizeDirection) {
  struct Case {
    std::string word;
    std::optional<uint8_t> code;
  };
  const Case cases[] = {
      {"n", 0},
      {"N", 0},
      {"north", 0},
      {"North", 0},
      {"NORTH", 0},
      {"NE", 1},
      {"northeast", 1},
      {"Northeast", 1},
      {"e", 2},
      {"EAST", 2},
      {"se", 3},
      {"Southeast", 3},
      {"s", 4},
      {"SOUTH", 4},
      {"sw", 5},
      {"SOUTHWEST", 5},
      {"W", 6},
      {"west", 6},
      {"nw", 7},
      {"NorthWest", 7},
      {"u", 8},
      {"Up", 8},
      {"D", 9},
      {"down", 9},
      {"  north ", 0},
      {"\tnOrTh\n", 0},
      {"sOuThWeSt", 5},
      {"\u00a0up\u2003", 8},
      {"forward", std::nullopt},
      {"", std::nullopt},
      {"no rth", std::nullopt},
      {"northh", std::nullopt},
      {"n e", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeDirection(c.word), c.code) << '"' << c.word << '"';
  }
  EXPECT_EQ(DirectionOrNorth("sideways"), 0);
  EXPECT_EQ(DirectionOrNorth("DOWN"), 9);
}

// Names, and opposites both ways round; codes above 9 have neither.
TEST(DirectionsTest, NamesAndReturns) {
  const char* names[] = {"north",     "northeast", "east",      "southeast", "south",
                         "southwest", "west",      "northwest", "up",        "down"};
  const uint8_t opposite[] = {4, 5, 6, 7, 0, 1, 2, 3, 9, 8};
  for (uint8_t d = 0; d < kDirections; ++d) {
    EXPECT_EQ(ToName(d), names[d]);
    EXPECT_EQ(Return(d), opposite[d]) << int(d);
    EXPECT_EQ(NormalizeDirection(ToName(d)), d);
  }
  EXPECT_EQ(ToName(10), "");
  EXPECT_EQ(ToName(255), "");
  EXPECT_EQ(Return(10), 10);
}

// The absent Exits answers the direction helpers as a present one does, so callers
// can ask any thing's (possibly absent) Exits.
TEST(DirectionsTest, AbsentExitsAnswersHelpers) {
  Init();
  has::Exits& absent = has::FindExits(static_cast<has::Thing*>(nullptr));
  EXPECT_FALSE(absent.Found());
  EXPECT_EQ(absent.NormalizeDirection(" Up"), 8);
  EXPECT_EQ(absent.NormalizeDirection("forward"), std::nullopt);
  EXPECT_EQ(absent.ToName(7), "northwest");
  EXPECT_EQ(absent.LeadsTo(0), nullptr);
  EXPECT_EQ(absent.List(), "You can see no immediate exits from here.");
}

}  // namespace
}  // namespace veskar::attr
