#include "cmd/matcher.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "attr/alias.h"
#include "attr/name.h"
#include "attr/thing.h"

namespace veskar::cmd {
namespace {

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Three balls (the first two red, the third blue), an apple with a qualifier bound to
// its alias only, and a bag. Each thing's name is its label in the expectations.
class MatcherTest : public ::testing::Test {
 protected:
  MatcherTest() {
    Add("ball1", {"BALL", "+RED"});
    Add("ball2", {"BALL", "+RED", "+SMALL"});
    Add("ball3", {"BALL", "+BLUE"});
    Add("apple", {"APPLE", "+GREEN:APPLE", "FRUIT"});
    Add("bag", {"BAG"});
  }

  void Add(const std::string& name, const std::vector<std::string>& aliases) {
    things_.push_back(attr::NewThing(attr::NewName(name), attr::NewAlias(aliases)));
  }

  // Each result as the thing's name, "?WORD" for unknown or "!WORD" for not enough.
  static std::string Show(const std::vector<Result>& results) {
    std::string out;
    for (const Result& r : results) {
      if (!out.empty()) out += ' ';
      if (r) {
        out += has::FindName(r).Name("");
      } else if (!r.unknown.empty()) {
        out += "?" + r.unknown;
      } else {
        out += "!" + r.not_enough;
      }
    }
    return out;
  }

  std::vector<has::ThingPtr> things_;
};

// The phrase grammar of Match: aliases, qualifiers, counts, ordinals, ranges, ALL,
// and the failures; what is left in front of the phrase is returned unconsumed.
TEST_F(MatcherTest, MatchGrammar) {
  struct Case {
    const char* words;
    const char* results;
    const char* left;
  };
  const Case cases[] = {
      {"BALL", "ball1", ""},            // the first in candidate order
      {"BLUE BALL", "ball3", ""},       // a qualifier narrows
      {"SMALL RED BALL", "ball2", ""},  // qualifiers read from the end back
      {"2ND RED BALL", "ball2", ""},    // an ordinal after a qualifier
      {"2ND BALL", "ball2", ""},
      {"3RD BALL", "ball3", ""},
      {"1TH BALL", "ball1", ""},            // the suffix is not checked against the number
      {"5TH BALL", "!BALL", ""},            // an ordinal past the end
      {"3 BALL", "ball1 ball2 ball3", ""},  // a count
      {"9 BALL", "ball1 ball2 ball3", ""},  // cut at the number of candidates
      {"2 RED BALL", "ball1 ball2", ""},
      {"0 BALL", "!BALL", ""},
      {"ALL BALL", "ball1 ball2 ball3", ""},
      {"2-3 BALL", "ball2 ball3", ""},  // a range counts from 1 and includes both ends
      {"3-2 BALL", "ball2 ball3", ""},  // either way round
      {"2-9 BALL", "ball2 ball3", ""},
      {"4-6 BALL", "!BALL", ""},
      {"99999999999 BALL", "ball1 ball2 ball3", ""},
      {"FOO", "?FOO", ""},
      {"GREEN APPLE", "apple", ""},       // a qualifier bound to the alias
      {"GREEN FRUIT", "apple", "GREEN"},  // ... is not one for another alias
      {"RED APPLE", "apple", "RED"},      // a word that qualifies nothing stays
      {"RED BAG", "bag", "RED"},
      {"2X BALL", "ball1", "2X"},  // not a count
      {"2- BALL", "ball1", "2-"},
      {"2-3X BALL", "ball1", "2-3X"},
      {"APPLE 2ND BALL", "ball2", "APPLE"},  // only the last phrase
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = Split(c.words);
    auto [results, left] = Match(words, things_);
    EXPECT_EQ(Show(results), c.results) << c.words;
    EXPECT_EQ(left, Split(c.left)) << c.words;
  }
}

// MatchAll reads every phrase and gives the results in the order typed, a thing named
// twice once, and runs of unknown words together.
TEST_F(MatcherTest, MatchAllPhrases) {
  const std::map<std::string, std::string> cases = {
      {"BALL", "ball1"},
      {"BALL BALL", "ball1"},
      {"APPLE BALL", "apple ball1"},
      {"BALL APPLE", "ball1 apple"},
      // Each phrase's new things come in front of the later phrases' results.
      {"ALL BALL 2ND BALL", "ball1 ball3 ball2"},
      {"FOO BAR", "?FOO BAR"},
      {"FOO APPLE BAR", "?FOO apple ?BAR"},
      {"RED APPLE", "?RED apple"},
      {"FOO 5TH BALL", "?FOO !BALL"},
      {"5TH BALL APPLE", "!BALL apple"},
      {"FOO BAR 2 BALL BAZ", "?FOO BAR ball1 ball2 ?BAZ"},
      {"", ""},
  };
  for (const auto& [line, want] : cases) {
    EXPECT_EQ(Show(MatchAll(Split(line), things_)), want) << line;
  }
}

// Several candidate lists are searched in the order given.
TEST_F(MatcherTest, ListsInOrder) {
  std::vector<has::ThingPtr> carried = {things_[2]};
  std::vector<has::ThingPtr> here = {things_[0], things_[1]};
  std::vector<std::string> ball = {"BALL"};
  EXPECT_EQ(Show(Match(ball, carried, here).results), "ball3");
  EXPECT_EQ(Show(Match(ball, here, carried).results), "ball1");
  std::vector<std::string> all = {"ALL", "BALL"};
  EXPECT_EQ(Show(MatchAll(all, carried, here)), "ball3 ball1 ball2");
  // A thing's UID is one of its aliases.
  std::vector<std::string> uid = {things_[1]->UID()};
  EXPECT_EQ(Show(Match(uid, here).results), "ball2");
}

TEST(SpecialQualifierTest, Decodes) {
  const std::map<std::string, std::pair<int, int>> cases = {
      {"ALL", {0, -1}}, {"3", {0, 3}},      {"0", {0, 0}},
      {"2ND", {1, 2}},  {"1ST", {0, 1}},    {"11TH", {10, 11}},
      {"2ST", {1, 2}},  {"2-4", {1, 4}},    {"4-2", {1, 4}},
      {"0-0", {-1, 0}}, {"2-", {-1, -1}},   {"-2", {-1, -1}},
      {"2X", {-1, -1}}, {"2NDX", {-1, -1}}, {"BALL", {-1, -1}},
      {"", {-1, -1}},   {"2nd", {-1, -1}},  {"12345678", {0, 9999999}},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(SpecialQualifier(word), want) << word;
  EXPECT_EQ(LeadingDigits("123abc"), std::pair(123, 3));
  EXPECT_EQ(LeadingDigits("x1"), std::pair(0, 0));
  EXPECT_EQ(LeadingDigits("000000000000042"), std::pair(42, 15));
}

}  // namespace
}  // namespace veskar::cmd
