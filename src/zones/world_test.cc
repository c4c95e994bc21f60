// Consistency of the bundled world in data/zones: every file reads, expands its @ref
// references cleanly and refers only to things that exist. These are the checks that
// need no attribute framework; the loader's own tests cover building the world.

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/internal/stop_words.h"
#include "log/log.h"
#include "ordering/ordering.h"
#include "recordjar/decode/decode.h"
#include "recordjar/recordjar.h"
#include "text/text.h"
#include "zones/preprocessor.h"

namespace veskar::zones {
namespace {

namespace decode = recordjar::decode;
using recordjar::Record;

// Exits that deliberately lead one way only, as "ZONE:REF DIRECTION".
const std::set<std::string> kOneWay = {};

constexpr std::array<const char*, 10> kShort = {"N",  "NE", "E",  "SE", "S",
                                                "SW", "W",  "NW", "U",  "D"};
constexpr std::array<const char*, 10> kLong = {"NORTH", "NORTHEAST", "EAST", "SOUTHEAST",
                                               "SOUTH", "SOUTHWEST", "WEST", "NORTHWEST",
                                               "UP",    "DOWN"};

// The direction code of a direction word, as the exits read it.
std::optional<int> Direction(std::string_view word) {
  std::string w = text::ToUpper(word);
  for (int i = 0; i < 10; ++i) {
    if (w == kShort[i] || w == kLong[i]) return i;
  }
  return std::nullopt;
}
int Opposite(int d) { return d > 7 ? d ^ 1 : d ^ 4; }

std::string Field(const Record& r, const std::string& name) {
  auto it = r.find(name);
  return it == r.end() ? "" : it->second;
}
bool Has(const Record& r, const std::string& name) { return r.count(name) > 0; }

// Collects log lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~LogCapture() { log::SetSink(nullptr); }
  std::vector<std::string> lines_;
};

struct Zone {
  std::string file;
  std::string ref;
  std::map<std::string, Record> locations;  // records with Exits
  std::map<std::string, Record> items;      // every other record
  std::vector<std::string> problems;        // log lines written while reading
};

class WorldTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zones_ = new std::map<std::string, Zone>;
    disabled_ = new std::map<std::string, Zone>;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(VESKAR_WORLD_DIR)) {
      if (e.path().extension() == ".vsk") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      Zone z;
      z.file = path.filename().string();
      bool disabled = false;
      std::ifstream in(path);
      recordjar::Jar jar = recordjar::Read(in, "description");
      if (jar.empty() || !Has(jar[0], "ZONE")) {
        z.problems.push_back("no zone header");
      } else {
        z.ref = decode::Keyword(Field(jar[0], "REF"));
        disabled = Has(jar[0], "DISABLED") && decode::Boolean(Field(jar[0], "DISABLED"));
        jar.erase(jar.begin());
      }
      {
        LogCapture capture;
        PreProcessor(jar);
        for (const auto& l : capture.lines_) {
          if (l.find("  Pre-processing") == std::string::npos) z.problems.push_back(l);
        }
      }
      for (size_t i = 0; i < jar.size(); ++i) {
        std::string ref = decode::Keyword(Field(jar[i], "REF"));
        if (ref.empty()) {
          z.problems.push_back("record " + std::to_string(i) + " has no Ref");
          continue;
        }
        auto& into = Has(jar[i], "EXITS") || Has(jar[i], "EXIT") ? z.locations : z.items;
        if (z.locations.count(ref) || z.items.count(ref)) {
          z.problems.push_back("duplicate Ref " + ref);
        }
        into[ref] = jar[i];
      }
      // A disabled zone is skipped by the server, so the others cannot link to it.
      (disabled ? *disabled_ : *zones_)[z.ref] = std::move(z);
    }
  }
  static void TearDownTestSuite() {
    delete zones_;
    delete disabled_;
  }

  static std::map<std::string, Zone>* zones_;     // the zones the server loads
  static std::map<std::string, Zone>* disabled_;  // zones switched off in their header
};
std::map<std::string, Zone>* WorldTest::zones_ = nullptr;
std::map<std::string, Zone>* WorldTest::disabled_ = nullptr;

// The world has several zones, each with a header reference, read without a
// complaint from the reader or the @ref preprocessor; disabled ones too.
TEST_F(WorldTest, ZonesReadCleanly) {
  ASSERT_GE(zones_->size(), 3u);
  size_t locations = 0;
  for (const auto* zones : {zones_, disabled_}) {
    for (const auto& [ref, z] : *zones) {
      EXPECT_FALSE(ref.empty()) << z.file << ": the header has no Ref";
      EXPECT_THAT(z.problems, ::testing::IsEmpty()) << z.file;
      if (zones == zones_) locations += z.locations.size();
    }
  }
  EXPECT_GE(locations, 40u);
}

// Every field is one the server knows, so no attribute is lost to a typo.
TEST_F(WorldTest, FieldNamesAreKnown) {
  std::set<std::string> known;
  for (const auto& name : ordering::Attributes) known.insert(text::ToUpper(name));
  // Fields the server reads that the standard order does not list (written after it).
  known.insert({"KINDLE", "KINDLED"});
  for (const auto& [zref, z] : *zones_) {
    for (const auto* records : {&z.locations, &z.items}) {
      for (const auto& [ref, r] : *records) {
        for (const auto& [field, value] : r) {
          EXPECT_TRUE(known.count(field)) << z.file << " " << ref << ": unknown field " << field;
        }
      }
    }
  }
}

// Exits lead to locations of the same zone, and back again.
TEST_F(WorldTest, ExitsLeadBothWays) {
  for (const auto& [zref, z] : *zones_) {
    for (const auto& [ref, r] : z.locations) {
      for (const auto& [dir, to] : decode::PairList(Field(r, "EXITS") + " " + Field(r, "EXIT"))) {
        auto d = Direction(dir);
        ASSERT_TRUE(d) << z.file << " " << ref << ": bad direction " << dir;
        auto target = z.locations.find(to);
        if (target == z.locations.end()) {
          ADD_FAILURE() << z.file << " " << ref << ": exit " << dir << " to missing " << to;
          continue;
        }
        if (kOneWay.count(zref + ":" + ref + " " + dir)) continue;
        bool back = false;
        for (const auto& [bdir, bto] : decode::PairList(Field(target->second, "EXITS"))) {
          if (Direction(bdir) == Opposite(*d) && bto == ref) back = true;
        }
        EXPECT_TRUE(back) << z.file << " " << ref << ": " << to << " has no way back";
      }
    }
  }
}

// Zone links name a location of a loaded zone, which links back the opposite way.
TEST_F(WorldTest, ZoneLinksResolveBothWays) {
  int links = 0;
  for (const auto& [zref, z] : *zones_) {
    for (const auto& [ref, r] : z.locations) {
      auto exits = decode::PairList(Field(r, "EXITS"));
      for (const auto& [dir, link] : decode::PairList(Field(r, "ZONELINKS"))) {
        auto d = Direction(dir);
        ASSERT_TRUE(d) << z.file << " " << ref << ": bad zone link direction " << dir;
        EXPECT_FALSE(exits.count(dir)) << z.file << " " << ref << ": " << dir << " is taken";
        for (const auto& [tzone, tloc] : decode::PairList(link)) {
          ++links;
          auto zone = zones_->find(tzone);
          if (zone == zones_->end() || !zone->second.locations.count(tloc)) {
            ADD_FAILURE() << z.file << " " << ref << ": zone link to missing " << link;
            continue;
          }
          bool back = false;
          const Record& far = zone->second.locations.at(tloc);
          for (const auto& [bdir, blink] : decode::PairList(Field(far, "ZONELINKS"))) {
            if (Direction(bdir) == Opposite(*d) && blink == zref + ":" + ref) back = true;
          }
          EXPECT_TRUE(back) << z.file << " " << ref << ": " << link << " has no link back";
        }
      }
    }
  }
  EXPECT_GE(links, 2);
}

// Placements name things that exist: a location's inventory and an item's location
// list name store items or locations; each store item sits in at most one
// container and is placed somewhere; a "!" placement (out of sight until its
// reset) has a pending reset.
TEST_F(WorldTest, PlacementsResolve) {
  for (const auto& [zref, z] : *zones_) {
    std::map<std::string, std::string> container;  // store item to the item holding it
    auto put = [&](const std::string& item, const std::string& into) {
      auto [it, fresh] = container.emplace(item, into);
      EXPECT_TRUE(fresh) << z.file << ": " << item << " is in both " << it->second << " and "
                         << into;
    };
    auto hidden = [&](const std::string& item) {
      const Record& r = z.items.at(item);
      EXPECT_TRUE(decode::PairList(Field(r, "RESET")).count("DUE_IN"))
          << z.file << ": " << item << " is placed out of sight but never resets";
    };
    for (const auto& [ref, r] : z.locations) {
      for (std::string e : decode::KeywordList(Field(r, "INVENTORY"))) {
        bool bang = e[0] == '!';
        if (bang) e.erase(0, 1);
        EXPECT_TRUE(z.items.count(e)) << z.file << " " << ref << ": no item " << e;
        if (bang && z.items.count(e)) hidden(e);
      }
    }
    for (const auto& [ref, r] : z.items) {
      for (const std::string& e : decode::KeywordList(Field(r, "INVENTORY"))) {
        EXPECT_TRUE(z.items.count(e)) << z.file << " " << ref << ": no item " << e;
        EXPECT_NE(e, ref) << z.file << ": " << ref << " holds itself";
        put(e, ref);
      }
      for (std::string e : decode::KeywordList(Field(r, "LOCATION"))) {
        bool bang = e[0] == '!';
        if (bang) e.erase(0, 1);
        if (z.locations.count(e)) {
          if (bang) hidden(ref);
        } else if (z.items.count(e) && !bang) {
          put(ref, e);
        } else {
          ADD_FAILURE() << z.file << " " << ref << ": no location or container " << e;
        }
      }
    }
    // Every item is placed somewhere: one that is not never appears.
    std::set<std::string> placed;
    for (const auto* records : {&z.locations, &z.items}) {
      for (const auto& [ref, r] : *records) {
        for (std::string e : decode::KeywordList(Field(r, "INVENTORY"))) {
          placed.insert(e[0] == '!' ? e.substr(1) : e);
        }
      }
    }
    for (const auto& [ref, r] : z.items) {
      EXPECT_TRUE(placed.count(ref) || Has(r, "LOCATION"))
          << z.file << ": " << ref << " is placed nowhere";
    }
    // No container holds, however deeply, itself.
    for (const auto& [item, holder] : container) {
      std::string at = holder;
      for (size_t n = 0; container.count(at) && n <= container.size(); ++n) at = container[at];
      EXPECT_TRUE(!container.count(at)) << z.file << ": " << item << " is inside itself";
    }
  }
}

// Players can enter the world somewhere.
TEST_F(WorldTest, HasStartLocations) {
  int starts = 0;
  for (const auto& [zref, z] : *zones_) {
    for (const auto& [ref, r] : z.items) EXPECT_FALSE(Has(r, "START")) << ref;
    for (const auto& [ref, r] : z.locations) starts += Has(r, "START");
  }
  EXPECT_GE(starts, 1);
}

// Doors and barriers stand in exits that exist, and their settings decode without
// a complaint; so do the timers, health and bodies of every thing.
TEST_F(WorldTest, AttributeValuesDecode) {
  const std::map<std::string, std::set<std::string>> keys = {
      {"DOOR", {"EXIT", "OPEN", "RESET", "JITTER"}},
      {"BARRIER", {"EXIT", "ALLOW", "DENY"}},
      {"ACTION", {"AFTER", "JITTER", "DUE_IN", "DUE-IN"}},
      {"CLEANUP", {"AFTER", "JITTER", "DUE_IN", "DUE-IN"}},
      {"RESET", {"AFTER", "JITTER", "DUE_IN", "DUE-IN", "SPAWN", "WAIT"}},
      {"HEALTH",
       {"CUR", "CURRENT", "MAX", "MAXIMUM", "FREQ", "FREQUENCY", "REGENS", "REGENERATES"}},
  };
  const std::set<std::string> durations = {"RESET",  "JITTER", "AFTER",    "DUE_IN",
                                           "DUE-IN", "FREQ",   "FREQUENCY"};
  const std::set<std::string> booleans = {"OPEN", "SPAWN", "WAIT"};
  for (const auto& [zref, z] : *zones_) {
    // Which location each item is placed in, to check the exits it stands in.
    std::map<std::string, std::vector<std::string>> placed;
    for (const auto& [ref, r] : z.locations) {
      for (std::string e : decode::KeywordList(Field(r, "INVENTORY"))) {
        placed[e[0] == '!' ? e.substr(1) : e].push_back(ref);
      }
    }
    for (const auto& [ref, r] : z.items) {
      for (std::string e : decode::KeywordList(Field(r, "LOCATION"))) {
        if (e[0] == '!') e.erase(0, 1);
        if (z.locations.count(e)) placed[ref].push_back(e);
      }
    }
    auto check = [&](const std::string& ref, const Record& r, bool location) {
      for (const auto& [field, allowed] : keys) {
        if (!Has(r, field)) continue;
        LogCapture capture;
        auto pairs = decode::PairList(Field(r, field));
        for (const auto& [k, v] : pairs) {
          EXPECT_TRUE(allowed.count(k)) << z.file << " " << ref << ": " << field << " " << k;
          if (durations.count(k)) decode::Duration(v);
          if (booleans.count(k)) decode::Boolean(v);
          if (field == "HEALTH" && !durations.count(k)) decode::Integer(v);
        }
        EXPECT_THAT(capture.lines_, ::testing::IsEmpty()) << z.file << " " << ref;
        if (field != "DOOR" && field != "BARRIER") continue;
        auto d = Direction(pairs["EXIT"]);
        EXPECT_TRUE(d) << z.file << " " << ref << ": " << field << " has no exit";
        std::vector<std::string> where = location ? std::vector<std::string>{ref} : placed[ref];
        EXPECT_FALSE(where.empty()) << z.file << " " << ref << " stands nowhere";
        for (const auto& loc : where) {
          const Record& l = z.locations.at(loc);
          bool exit = false;
          for (const char* f : {"EXITS", "ZONELINKS"}) {
            for (const auto& [dir, to] : decode::PairList(Field(l, f))) {
              if (Direction(dir) == d) exit = true;
            }
          }
          EXPECT_TRUE(exit) << z.file << " " << ref << ": " << loc << " has no exit " << *d;
        }
      }
    };
    for (const auto& [ref, r] : z.locations) check(ref, r, true);
    for (const auto& [ref, r] : z.items) check(ref, r, false);
  }
}

// What a mobile holds, wears or wields is in its own inventory and fits the use.
TEST_F(WorldTest, EquipmentIsCarried) {
  const std::map<std::string, std::string> uses = {
      {"HOLDING", "HOLDABLE"}, {"WEARING", "WEARABLE"}, {"WIELDING", "WIELDABLE"}};
  for (const auto& [zref, z] : *zones_) {
    for (const auto& [ref, r] : z.items) {
      auto carried = decode::KeywordList(Field(r, "INVENTORY"));
      for (const auto& [use, needs] : uses) {
        if (!Has(r, use)) continue;
        EXPECT_TRUE(Has(r, "BODY")) << z.file << " " << ref << ": " << use << " needs a body";
        for (const auto& e : decode::KeywordList(Field(r, use))) {
          EXPECT_THAT(carried, ::testing::Contains(e)) << z.file << " " << ref;
          if (!z.items.count(e)) continue;
          const Record& item = z.items.at(e);
          // Anything without a body can be held in one hand.
          bool fits = Has(item, needs) || (use == "HOLDING" && !Has(item, "BODY"));
          EXPECT_TRUE(fits) << z.file << " " << ref << ": " << e << " is not " << needs;
        }
      }
      // Mobiles act only with both halves of their timed actions.
      EXPECT_EQ(Has(r, "ACTION"), Has(r, "ONACTION")) << z.file << " " << ref;
    }
  }
}

// The words a thing answers to: its aliases, the qualifiers players may put before
// any of them, and those bound to one alias (+RED:BALL, kept as "RED:BALL").
struct Words {
  std::set<std::string> aliases;
  std::set<std::string> qualifiers;
  std::set<std::string> bound;
};
Words WordsOf(const Record& r) {
  Words w;
  for (const char* f : {"ALIAS", "ALIASES"}) {
    for (const std::string& word : decode::KeywordList(Field(r, f))) {
      if (word[0] != '+') {
        w.aliases.insert(word);
        continue;
      }
      std::string q = word.substr(1);
      if (size_t colon = q.find(':'); colon != std::string::npos) {
        w.aliases.insert(q.substr(colon + 1));
        w.bound.insert(q);
      } else if (!q.empty()) {
        w.qualifiers.insert(q);
      }
    }
  }
  return w;
}

// Whether the matcher takes words (upper case, stop words gone) for the thing: the
// last is one of its aliases and every one before it a qualifier of that alias.
bool Answers(const Words& w, const std::vector<std::string>& words) {
  if (words.empty() || !w.aliases.count(words.back())) return false;
  const std::string& alias = words.back();
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (!w.qualifiers.count(words[i]) && !w.bound.count(words[i] + ":" + alias)) return false;
  }
  return true;
}

// A container whose qualifier is also an alias of something it holds swallows that
// word when a player names the thing and the container together (TAKE MARBLE FROM
// BAG would read MARBLE BAG as the bag alone).
TEST_F(WorldTest, ContainersDoNotQualifyWithTheirContentsNames) {
  for (const auto& [zref, z] : *zones_) {
    std::map<std::string, std::set<std::string>> holds;  // container to its things
    for (const auto& [ref, r] : z.items) {
      for (const std::string& e : decode::KeywordList(Field(r, "INVENTORY"))) holds[ref].insert(e);
      for (const std::string& e : decode::KeywordList(Field(r, "LOCATION"))) {
        if (z.items.count(e)) holds[e].insert(ref);
      }
    }
    for (const auto& [container, things] : holds) {
      const Words c = WordsOf(z.items.at(container));
      for (const std::string& thing : things) {
        if (!z.items.count(thing)) continue;
        for (const std::string& alias : WordsOf(z.items.at(thing)).aliases) {
          bool qualifies = c.qualifiers.count(alias) > 0;
          for (const std::string& b : c.bound) qualifies |= b.rfind(alias + ":", 0) == 0;
          EXPECT_FALSE(qualifies) << z.file << ": " << container << " is qualified by " << alias
                                  << ", a name of " << thing << " inside it";
        }
      }
    }
  }
}

// The nouns of a location's prose that players try on EXAMINE, by zone and location.
// A noun of several words is a qualifier and an alias ("HOUSE FRONTS"). Each must
// appear in the prose (the location's or a name of a thing there), so the list stays
// true when the prose changes, and some thing in the location must answer to it.
const std::map<std::string, std::map<std::string, std::vector<std::string>>> kProseNouns = {
    {"EMBERWICK",
     {
         {"E_SQUARE", {"COBBLES", "HOUSE FRONT", "TOWER", "FOUNTAIN", "LAMP", "SIGNPOST"}},
         {"E_KILNROW", {"CHIMNEYS", "ROOFS", "ARCH", "SHELVES", "BOTTLES", "LANTERNS"}},
         {"E_GLASSWORKS", {"BAUBLES", "BLOWPIPES", "RACKS", "WORKBENCH", "KILN", "DOME"}},
         {"E_RAMPART", {"WALKWAY", "ROOFS", "WALL"}},
         {"E_LOFT", {"GABLE", "FLOORBOARDS", "BEDS", "WINDOW"}},
         {"E_BELFRY", {"FRAME", "BEAM", "ROPE", "LOUVRES", "NEST", "JACKDAW"}},
         {"E_TOYSHOP", {"MARBLES", "KITES", "PUPPETS"}},
     }},
    {"TOR",
     {
         {"T_ROAD", {"MOOR", "HEATHER", "SHEEP"}},
         {"T_SWITCHBACK", {"BOTHY", "BOARD", "DOOR", "SCREE"}},
         {"T_BOTHY", {"PEAT", "TURF", "FIRE", "FLEECES", "CHEESE"}},
         {"T_LEDGE", {"CRAG", "WHITEWASH", "NEST"}},
         {"T_SUMMIT", {"CAIRN", "HOLLOW"}},
         {"T_PORCH", {"OBSERVATORY", "DOME", "COLUMNS", "DOOR"}},
     }},
    {"SALLOWFEN",
     {
         {"S_CAUSEWAY", {"CAUSEWAY", "FLAGS", "WEED", "MUD", "BUBBLES"}},
         {"S_JETTY", {"JETTY", "PLANKS", "CHANNEL", "WATER", "PUNT", "DRAGONFLIES"}},
         {"S_HUTYARD", {"HUT", "BOARDS", "STILTS", "LADDER", "NETS", "DOOR"}},
         {"S_EELPOTS", {"POOL", "ROPES", "POTS"}},
         {"S_HUT", {"BASKET", "STOVE", "HAMMOCK"}},
         {"S_CHAPEL", {"NAVE", "AISLE", "ROOF", "PEWS", "ALTAR"}},
         {"S_TOWER", {"ARCHES", "PLANKS", "BELL", "BEAM"}},
         {"S_CRYPT", {"CANDLES", "LEDGE", "NICHES", "RELIQUARY"}},
     }},
};

// The upper-case words of a text, without their punctuation.
std::set<std::string> ProseWords(std::string_view prose) {
  std::set<std::string> words;
  std::string word;
  for (char c : std::string(prose) + " ") {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.insert(word);
      word.clear();
    }
  }
  return words;
}

// Every thing in a location at load: its Inventory and the things whose Location
// names it ("!" placements too: they come back).
std::vector<const Record*> PlacedIn(const Zone& z, const std::string& location) {
  std::vector<const Record*> things;
  for (std::string ref : decode::KeywordList(Field(z.locations.at(location), "INVENTORY"))) {
    if (!ref.empty() && ref[0] == '!') ref.erase(0, 1);
    if (z.items.count(ref)) things.push_back(&z.items.at(ref));
  }
  for (const auto& [ref, r] : z.items) {
    for (std::string where : decode::KeywordList(Field(r, "LOCATION"))) {
      if (!where.empty() && where[0] == '!') where.erase(0, 1);
      if (where == location) things.push_back(&r);
    }
  }
  return things;
}

// EXAMINE answers every listed noun of a location's prose with a thing that is there.
TEST_F(WorldTest, ProseNounsHaveThings) {
  for (const auto& [zref, locations] : kProseNouns) {
    ASSERT_TRUE(zones_->count(zref)) << zref;
    const Zone& z = zones_->at(zref);
    for (const auto& [lref, nouns] : locations) {
      ASSERT_TRUE(z.locations.count(lref)) << zref << " " << lref;
      const std::vector<const Record*> things = PlacedIn(z, lref);
      std::string prose = Field(z.locations.at(lref), "DESCRIPTION");
      for (const Record* t : things) prose += " " + decode::String(Field(*t, "NAME"));
      const std::set<std::string> prose_words = ProseWords(prose);
      for (const std::string& noun : nouns) {
        std::vector<std::string> words;
        for (std::string_view w : text::Fields(noun)) words.emplace_back(w);
        for (const std::string& w : words) {
          EXPECT_TRUE(prose_words.count(w))
              << zref << " " << lref << ": " << w << " is not in the prose any more";
        }
        bool answered = false;
        for (const Record* t : things) answered |= Answers(WordsOf(*t), words);
        EXPECT_TRUE(answered) << zref << " " << lref << ": nothing answers to " << noun;
      }
    }
  }
}

// A player names a thing by what the game calls it ("examine Hesk the innkeeper",
// "examine the sprig of sage"), so every thing answers to its name as typed: its
// words upper-cased and without the stop words, the last an alias and each one
// before it a qualifier. The things below answer only to the words before their
// "of": the words after it name something else nearby, which would answer to them
// in their place.
const std::set<std::string> kNamedByTheirHead = {
    "MARBLE_BAG",    // a bag of marbles: the marbles inside it
    "CHEESE_ROUND",  // a round of cheese: the wedge cut from it
    "WALL_ROOFS",    // the roofs of the town: the town is everywhere
};

TEST_F(WorldTest, ThingsAnswerToTheirNames) {
  int checked = 0;
  for (const auto& [zref, z] : *zones_) {
    for (const auto& [ref, r] : z.items) {
      if (!Has(r, "NAME")) continue;
      const std::string name = decode::String(Field(r, "NAME"));
      const bool by_head = kNamedByTheirHead.count(ref) > 0;
      std::vector<std::string> words;
      for (std::string_view w : text::Fields(name)) {
        std::string word = text::ToUpper(w);
        if (by_head && word == "OF") break;
        if (!cmd::internal::IsStopWord(word)) words.push_back(std::move(word));
      }
      ++checked;
      EXPECT_TRUE(Answers(WordsOf(r), words))
          << z.file << " " << ref << " does not answer to \"" << name << "\"";
    }
  }
  EXPECT_GT(checked, 0);
}

// A piece of scenery that holds something at load says in its prose how to take it
// out (TAKE <thing> FROM <scenery>), since GET does not look inside it.
TEST_F(WorldTest, SceneryContainersSayHowToTakeFromThem) {
  int checked = 0;
  for (const auto& [zref, z] : *zones_) {
    for (const auto& [ref, r] : z.items) {
      if (!Has(r, "NARRATIVE") || !Has(r, "INVENTORY")) continue;
      std::vector<const Record*> inside;
      for (const std::string& e : decode::KeywordList(Field(r, "INVENTORY"))) {
        if (z.items.count(e)) inside.push_back(&z.items.at(e));
      }
      for (const auto& [other, o] : z.items) {
        for (const std::string& e : decode::KeywordList(Field(o, "LOCATION"))) {
          if (e == ref) inside.push_back(&o);
        }
      }
      if (inside.empty()) continue;
      ++checked;
      const std::string prose = text::ToUpper(Field(r, "DESCRIPTION"));
      std::string folded;  // one blank between words, as a player types
      for (std::string_view w : text::Fields(prose)) {
        folded += (folded.empty() ? "" : " ") + std::string(w);
      }
      bool told = false;
      for (const Record* thing : inside) {
        for (const std::string& a : WordsOf(*thing).aliases) {
          for (const std::string& c : WordsOf(r).aliases) {
            told |= folded.find("TAKE " + a + " FROM " + c) != std::string::npos;
          }
        }
      }
      EXPECT_TRUE(told) << z.file << " " << ref << " does not say how to take things from it";
    }
  }
  EXPECT_GT(checked, 0);
}

// Names of things read inside sentences ("You examine the wicker eel pots."), so
// each begins with an article that the definite form can replace, unless the thing
// has a body and goes by its own name (Tamsin the glassblower).
TEST_F(WorldTest, ThingNamesHaveArticles) {
  for (const auto& [zref, z] : *zones_) {
    for (const auto& [ref, r] : z.items) {
      if (Has(r, "BODY")) continue;
      std::string name = decode::String(Field(r, "NAME"));
      bool article = false;
      for (const char* a : {"a ", "an ", "some ", "the "}) article |= name.rfind(a, 0) == 0;
      EXPECT_TRUE(article) << z.file << " " << ref << ": \"" << name << "\" has no article";
    }
  }
}

// Vetoes and actions are lists split at every ":", so a colon inside a message cuts
// it short and leaves a piece with no command. Every piece names a command the
// server asks vetoes for.
TEST_F(WorldTest, VetoesNameKnownCommands) {
  std::set<std::string> commands = {"GET",   "DROP",   "EXAMINE", "EXAM",    "READ", "JUNK",
                                    "PUT",   "PUTIN",  "TAKE",    "TAKEOUT", "HOLD", "WEAR",
                                    "WIELD", "REMOVE", "HIT",     "COMBAT"};
  for (int d = 0; d < 10; ++d) {
    commands.insert(kShort[d]);
    commands.insert(kLong[d]);
  }
  for (const auto& [zref, z] : *zones_) {
    for (const auto* records : {&z.locations, &z.items}) {
      for (const auto& [ref, r] : *records) {
        for (const char* f : {"VETO", "VETOES"}) {
          for (const std::string& item : decode::StringList(Field(r, f))) {
            size_t arrow = item.find("→");
            std::string cmd =
                arrow == std::string::npos ? "" : decode::Keyword(item.substr(0, arrow));
            EXPECT_TRUE(commands.count(cmd))
                << z.file << " " << ref << ": veto piece \"" << item << "\"";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace veskar::zones
