#include "zones/loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "attr/action.h"
#include "attr/health.h"
#include "attr/init.h"
#include "attr/reset.h"
#include "attr/start.h"
#include "attr/thing.h"
#include "config/config.h"
#include "has/thing.h"
#include "log/log.h"
#include "text/text.h"

namespace veskar::zones {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    attr::Init();
    dir_ = fs::temp_directory_path() /
           fmt::format("veskar_loader_{}_{}",
                       ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                       static_cast<unsigned>(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "zones");
    saved_dir_ = config::Server.DataDir;
    config::Server.DataDir = dir_.string();
    log::SetLongFormat(false);
    log::SetSink([this](std::string_view line) {
      // Short lines start with "YYYY/MM/DD HH:MM:SS " and end with a line feed.
      line.remove_prefix(20);
      line.remove_suffix(1);
      lines_.emplace_back(line);
    });
  }
  void TearDown() override {
    UnloadForTesting();
    log::SetSink(nullptr);
    config::Server.DataDir = saved_dir_;
    fs::remove_all(dir_);
  }

  // Writes a zone file under the data directory's zones folder.
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / "zones" / name) << content;
  }

  // The log lines that are not progress lines.
  std::vector<std::string> Complaints() const {
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      if (!IsProgress(l)) out.push_back(l);
    }
    return out;
  }

  // The location ref of zone zref (which must exist).
  static has::ThingPtr Location(const std::string& zref, const std::string& ref) {
    auto z = Zones().find(zref);
    if (z == Zones().end()) return nullptr;
    auto l = z->second.locations.find(ref);
    return l == z->second.locations.end() ? nullptr : l->second;
  }

  // The references of the things a thing holds in sight, and of those out of sight
  // (each with a leading "!").
  static std::vector<std::string> Holds(const has::ThingPtr& t) {
    std::vector<std::string> out;
    has::Inventory& inv = has::FindInventory(t);
    for (const auto& i : inv.Everything()) out.push_back(i->Ref());
    for (const auto& i : inv.Disabled()) out.push_back("!" + i->Ref());
    std::sort(out.begin(), out.end());
    return out;
  }

  // The one thing with reference ref in t's inventory.
  static has::ThingPtr Held(const has::ThingPtr& t, const std::string& ref) {
    return has::FindInventory(t).SearchByRef(ref);
  }

  fs::path dir_;
  std::string saved_dir_;
  std::vector<std::string> lines_;
};

constexpr const char* kHeader = "Zone: Test\nRef: TEST\n%%\n";

// With no zone files, players still get somewhere to stand: the void, a start
// location with a narrative that refuses to be examined.
TEST_F(LoaderTest, NoZonesMakesTheVoid) {
  fs::remove_all(dir_ / "zones");
  Load();
  EXPECT_THAT(lines_, Contains("Finished loading 1 zones."));
  EXPECT_THAT(Complaints(), IsEmpty());
  ASSERT_EQ(Zones().count("VOID"), 1u);
  EXPECT_EQ(Zones().at("VOID").ref, "ZONE_0");
  EXPECT_EQ(Zones().at("VOID").name, "Unknown");
  has::ThingPtr v = Location("VOID", "VOID");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(has::FindName(v).Name(""), "The Void");
  EXPECT_EQ(
      has::FindDescription(v).Description(),
      "You are in a dark void. Around you nothing. No stars, no light, no heat and no sound.");
  EXPECT_FALSE(has::FindExits(v).Found());
  EXPECT_EQ(attr::PickStart(), &has::FindInventory(v));
  auto narratives = has::FindInventory(v).Narratives();
  ASSERT_EQ(narratives.size(), 1u);
  EXPECT_EQ(has::FindName(narratives[0]).Name(""), "the void");
  EXPECT_TRUE(has::FindAlias(narratives[0]).HasAlias("VOID"));
  has::VetoPtr veto = has::FindVetoes(narratives[0]).Check(nullptr, {"EXAMINE"});
  ASSERT_NE(veto, nullptr);
  EXPECT_EQ(veto->Message(), "You try to examine the void but there is nothing to examine.");
}

// Zone headers: disabled, empty and unreadable zones are skipped, zones without a
// Ref are numbered by how many were registered before them, in file name order, and
// only files whose names end in ".vsk" are read, a bare ".vsk" included.
TEST_F(LoaderTest, Headers) {
  Write("a.vsk", "Zone: Off\nRef: OFF\nDisabled: true\n%%\nRef: L1\nExits:\n");
  Write("b.vsk", "Zone: Off too\nDisabled:\n%%\nRef: L1\nExits:\n");
  Write("c.vsk", "Zone: Nothing here\nRef: NIL\n");
  Write("d.vsk", "Zone:   First   \n%%\nRef: L1\nExits:\n");
  Write("e.vsk", "Ref: L1\nExits:\n");
  Write("f.vsk", "Zone: Numbered\nRef:\n%%\nRef: L1\nExits:\n");
  Write(".vsk", "Zone: Hidden\nRef: HID\nDisabled: true\n%%\nRef: L1\nExits:\n");
  Write("g.vsk.bak", "Zone: Backup\nRef: BAK\n%%\nRef: L1\nExits:\n");
  fs::create_symlink(dir_ / "missing", dir_ / "zones" / "h.vsk");
  Load();
  EXPECT_THAT(Complaints(),
              ElementsAre("Ignoring empty zone: c.vsk", "Error loading h.vsk: open " +
                                                            (dir_ / "zones" / "h.vsk").string() +
                                                            ": No such file or directory"));
  EXPECT_THAT(lines_, Contains("Disabled .vsk: Hidden (HID)"));
  EXPECT_THAT(lines_, Contains("Disabled a.vsk: Off (OFF)"));
  EXPECT_THAT(lines_, Contains("Disabled b.vsk: Off too (ZONE_0)"));
  EXPECT_THAT(lines_, Contains("Loading d.vsk: First (ZONE_0)"));
  EXPECT_THAT(lines_, Contains("Loaded e.vsk: Unknown (ZONE_1)"));
  EXPECT_THAT(lines_, Contains("Loading f.vsk: Numbered (ZONE_2)"));
  EXPECT_THAT(lines_, Contains("Finished loading 3 zones."));
  ASSERT_EQ(Zones().size(), 3u);
  EXPECT_EQ(Zones().at("ZONE_0").name, "First");
  EXPECT_EQ(Zones().at("ZONE_1").name, "Unknown");
  EXPECT_NE(Location("ZONE_2", "L1"), nullptr);
  // The progress lines of one zone, in order, the passes after their zone's line.
  std::vector<std::string> d(
      std::find(lines_.begin(), lines_.end(), "Loading d.vsk: First (ZONE_0)"),
      std::find(lines_.begin(), lines_.end(), "Loaded d.vsk: First (ZONE_0)") + 1);
  EXPECT_THAT(d, ElementsAre("Loading d.vsk: First (ZONE_0)", "  Pre-processing",
                             "  Linking temporary store inventories",
                             "  Linking temporary store locations", "  Checking exits",
                             "  Linking exits", "  Copying (Inventory)", "  Copying (Location)",
                             "  Closing down temporary store", "Loaded d.vsk: First (ZONE_0)"));
  EXPECT_EQ(lines_.front(), "Loading zones");
  EXPECT_EQ(lines_[1], "Searching for zones matching: " + (dir_ / "zones" / "*.vsk").string());
  EXPECT_THAT(std::vector<std::string>(lines_.end() - 4, lines_.end()),
              ElementsAre("  Linking zones", "  Detagging locations", "  Checking other side",
                          "Finished loading 3 zones."));
}

// Loading never waits and never stops: a FIFO or a directory named like a zone file
// is skipped with a line saying what it is (a FIFO used to hang start-up for good),
// and a zones folder that cannot be read says why.
TEST_F(LoaderTest, SkipsWhatIsNotARegularFile) {
  Write("a.vsk", std::string(kHeader) + "Ref: L1\nExits:\n");
  ASSERT_EQ(::mkfifo((dir_ / "zones" / "b.vsk").c_str(), 0600), 0);
  fs::create_directory(dir_ / "zones" / "c.vsk");
  fs::create_symlink(dir_ / "zones" / "b.vsk", dir_ / "zones" / "d.vsk");
  Load();
  EXPECT_THAT(Complaints(), ElementsAre("Ignoring b.vsk: not a regular file (a FIFO)",
                                        "Ignoring c.vsk: not a regular file (a directory)",
                                        "Ignoring d.vsk: not a regular file (a FIFO)"));
  EXPECT_NE(Location("TEST", "L1"), nullptr);
  UnloadForTesting();

  lines_.clear();
  fs::remove_all(dir_ / "zones");
  std::ofstream(dir_ / "zones") << "not a folder";
  Load();
  EXPECT_THAT(Complaints(), ElementsAre("Error reading zones folder " + (dir_ / "zones").string() +
                                        ": Not a directory"));
  EXPECT_EQ(Zones().count("VOID"), 1u);
}

// A later zone with the same reference replaces an earlier one, whose start
// location no longer receives players.
TEST_F(LoaderTest, LaterZoneReplacesEarlier) {
  Write("a.vsk", "Zone: Old\nRef: SAME\n%%\nRef: OLD\nExits:\nStart:\n");
  Write("b.vsk", "Zone: New\nRef: SAME\n%%\nRef: NEW\nExits:\nStart:\n");
  Load();
  EXPECT_THAT(Complaints(), IsEmpty());
  ASSERT_EQ(Zones().size(), 1u);
  EXPECT_EQ(Zones().at("SAME").name, "New");
  EXPECT_EQ(attr::StartCount(), 1u);
  EXPECT_EQ(attr::PickStart(), &has::FindInventory(Location("SAME", "NEW")));
}

// Records without a reference (or with an empty one) are left out; duplicate
// references are reported and the later record wins.
TEST_F(LoaderTest, RecordsAndDuplicates) {
  Write("z.vsk", std::string(kHeader) +
                     "Name: nameless\n%%\n"
                     "Ref: L1\nName: first\nExits:\nInventory: BALL\nStart:\n%%\n"
                     "Ref: L1\nName: second\nExits:\nInventory: BALL\n%%\n"
                     "Ref: BALL\nName: a red ball\n%%\n"
                     "Ref: ball\nName: a blue ball\n%%\n"
                     "Ref:\nName: empty ref\n");
  Load();
  EXPECT_THAT(Complaints(),
              ElementsAre("[Record 0]: Not added to zone, no reference found",
                          "[Record 2] Warning: overwriting duplicate location reference L1",
                          "[Record 4] Warning: overwriting duplicate reference BALL",
                          "[Record 5]: Not added to zone, no reference found"));
  has::ThingPtr l1 = Location("TEST", "L1");
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(has::FindName(l1).Name(""), "second");
  EXPECT_THAT(Holds(l1), ElementsAre("BALL"));
  EXPECT_EQ(has::FindName(Held(l1, "BALL")).Name(""), "a blue ball");
  // The overwritten location is gone, start and all.
  EXPECT_EQ(attr::StartCount(), 0u);
}

// Exits link locations of one zone; bad directions and missing targets are
// reported and left out.
TEST_F(LoaderTest, Exits) {
  Write("z.vsk", std::string(kHeader) +
                     "Ref: L1\nExits: N→L2 Q→L2 E→NOWHERE\n%%\n"
                     "Ref: L2\nExit: S→L1\n%%\n"
                     "Ref: L3\nExits:\n%%\n");
  Load();
  EXPECT_THAT(Complaints(), ElementsAre("Location L1: cannot link east exit to missing ref NOWHERE",
                                        "Location L1: invalid direction ignored Q"));
  has::ThingPtr l1 = Location("TEST", "L1"), l2 = Location("TEST", "L2"),
                l3 = Location("TEST", "L3");
  ASSERT_TRUE(l1 && l2 && l3);
  has::Exits& exits = has::FindExits(l1);
  EXPECT_EQ(exits.LeadsTo(*exits.NormalizeDirection("N")), &has::FindInventory(l2));
  EXPECT_THAT(exits.Surrounding(), ElementsAre(&has::FindInventory(l2)));
  // "Exit" makes a location but its value links nothing.
  EXPECT_THAT(has::FindExits(l2).Surrounding(), IsEmpty());
  // Every location gets an inventory, even one with nothing in it.
  EXPECT_TRUE(has::FindInventory(l3).Found());
}

// Items are placed as copies: from a location's Inventory, from an item's
// Location, hidden with "!", containers with their contents.
TEST_F(LoaderTest, Placement) {
  Write("z.vsk", std::string(kHeader) +
                     "Ref: L1\nExits: E→L2\nInventory: BALL !BALL\n%%\n"
                     "Ref: L2\nExits: W→L1\n%%\n"
                     "Ref: BALL\nName: a ball\n%%\n"
                     "Ref: MARBLE\nName: a marble\nLocation: L1 !L2\n%%\n"
                     "Ref: CHEST\nName: a chest\nInventory: COIN\nLocation: L1\n%%\n"
                     "Ref: COIN\nName: a coin\n%%\n"
                     "Ref: BOX\nName: a box\nLocation: L2\n%%\n"
                     "Ref: PEBBLE\nName: a pebble\nLocation: BOX\n%%\n");
  const uint64_t before = attr::ThingCount();
  Load();
  EXPECT_THAT(Complaints(), IsEmpty());
  has::ThingPtr l1 = Location("TEST", "L1"), l2 = Location("TEST", "L2");
  ASSERT_TRUE(l1 && l2);
  EXPECT_THAT(Holds(l1), ElementsAre("!BALL", "BALL", "CHEST", "MARBLE"));
  EXPECT_THAT(Holds(l2), ElementsAre("!MARBLE", "BOX"));
  // Two independent copies with UIDs of their own.
  has::ThingPtr m1 = Held(l1, "MARBLE"), m2 = has::FindInventory(l2).Disabled().at(0);
  EXPECT_NE(m1, m2);
  EXPECT_FALSE(m1->UID().empty());
  EXPECT_NE(m1->UID(), m2->UID());
  EXPECT_EQ(has::FindLocate(m1).Where(), &has::FindInventory(l1));
  // The chest's copy holds its own copy of the coin; the box got an inventory.
  EXPECT_THAT(Holds(Held(l1, "CHEST")), ElementsAre("COIN"));
  EXPECT_THAT(Holds(Held(l2, "BOX")), ElementsAre("PEBBLE"));
  // What is live is what was placed: 2 locations, 2 balls, 2 marbles, chest and coin,
  // box and pebble. The store's templates are gone.
  EXPECT_EQ(attr::ThingCount() - before, 10u);
}

// Placement starts the timers of what it places: a copy in sight starts its timed
// actions, a copy out of sight starts its reset and waits for it, from its DUE_IN
// or, without one, a whole reset (else it would never appear).
TEST_F(LoaderTest, PlacementStartsTimers) {
  Write("z.vsk", std::string(kHeader) +
                     "Ref: L1\nExits:\nInventory: MOUSE !GHOST !LATE\n%%\n"
                     "Ref: MOUSE\nOnAction: The mouse squeaks.\nAction: AFTER→1m\n"
                     "Reset: AFTER→1m\n%%\n"
                     "Ref: GHOST\nOnAction: Boo.\nAction: AFTER→1m\n"
                     "Reset: AFTER→1m DUE_IN→30s\n%%\n"
                     "Ref: LATE\nReset: AFTER→1m\n%%\n");
  Load();
  EXPECT_THAT(Complaints(), IsEmpty());
  has::ThingPtr l1 = Location("TEST", "L1");
  auto action = [](const has::ThingPtr& t) {
    return dynamic_cast<attr::ActionAttr&>(has::FindAction(t)).Timer().Pending();
  };
  auto reset = [](const has::ThingPtr& t) {
    return dynamic_cast<attr::ResetAttr&>(has::FindReset(t)).Timer().Pending();
  };
  has::ThingPtr mouse = Held(l1, "MOUSE");
  ASSERT_NE(mouse, nullptr);
  EXPECT_TRUE(action(mouse));
  EXPECT_FALSE(reset(mouse));
  // A resettable thing belongs where it was placed.
  EXPECT_EQ(has::FindLocate(mouse).Origin(), &has::FindInventory(l1));
  std::map<std::string, has::ThingPtr> hidden;
  for (const auto& t : has::FindInventory(l1).Disabled()) hidden[t->Ref()] = t;
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_FALSE(action(hidden["GHOST"]));
  EXPECT_TRUE(reset(hidden["GHOST"]));
  EXPECT_TRUE(reset(hidden["LATE"]));
  auto due = [](const has::ThingPtr& t) {
    return dynamic_cast<attr::ResetAttr&>(has::FindReset(t)).Timer().Keep();
  };
  // GHOST waits out its 30s; LATE a whole reset of a minute.
  EXPECT_LT(due(hidden["GHOST"]), due(hidden["LATE"]));
}

// A creature's Health that names a period and a regeneration heals as placed: the
// first look starts the first period and each boundary passed gives the points.
int64_t loader_now = 0;
TEST_F(LoaderTest, CreaturesRegenerate) {
  Write("z.vsk", std::string(kHeader) +
                     "Ref: L1\nExits:\nInventory: RAT STONE\n%%\n"
                     "Ref: RAT\nName: a rat\nHealth: CUR→1 MAX→10 FREQ→10s REGENS→2\n%%\n"
                     "Ref: STONE\nName: a stone\nHealth: CUR→1 MAX→10\n%%\n");
  loader_now = 1'000'000;
  attr::SetHealthClockForTesting([] { return loader_now; });
  Load();
  EXPECT_THAT(Complaints(), IsEmpty());
  has::ThingPtr l1 = Location("TEST", "L1");
  has::Health& rat = has::FindHealth(Held(l1, "RAT"));
  has::Health& stone = has::FindHealth(Held(l1, "STONE"));
  EXPECT_EQ(rat.State().first, 1);
  EXPECT_EQ(stone.State().first, 1);
  loader_now += 25;
  EXPECT_EQ(rat.State().first, 5);
  EXPECT_EQ(stone.State().first, 1);  // no period: no healing
  attr::SetHealthClockForTesting(nullptr);
}

// A thing is in one list once: an item that its container's Inventory names and
// whose own Location names the container too goes in once.
TEST_F(LoaderTest, NamedBothWaysIsPlacedOnce) {
  Write("z.vsk", std::string(kHeader) +
                     "Ref: L1\nExits:\nInventory: CHEST\n%%\n"
                     "Ref: CHEST\nInventory: GEM COIN\n%%\n"
                     "Ref: GEM\nLocation: CHEST\n%%\n"
                     "Ref: COIN\n%%\n");
  Load();
  EXPECT_THAT(Complaints(), IsEmpty());
  EXPECT_THAT(Holds(Held(Location("TEST", "L1"), "CHEST")), ElementsAre("COIN", "GEM"));
}

// Bad references in Inventory and Location lists are reported and left out.
TEST_F(LoaderTest, BadReferences) {
  Write("z.vsk", std::string(kHeader) +
                     "Ref: L1\nExits:\nInventory: GHOST L2 !GHOST\n%%\n"
                     "Ref: L2\nExits:\n%%\n"
                     "Ref: BAG\nInventory: COIN L1 NOTHING !COIN\n%%\n"
                     "Ref: COIN\nLocation: NOWHERE !BAG\n%%\n");
  Load();
  EXPECT_THAT(Complaints(), ElementsAre("Invalid Inventory reference: ref not found !COIN",
                                        "Invalid Inventory reference: ref not found NOTHING",
                                        "Invalid Location reference, ref not found !BAG",
                                        "Invalid Location reference, ref not found NOWHERE",
                                        "Invalid Inventory reference: ref not found GHOST",
                                        "Invalid Inventory reference: ref not found GHOST",
                                        "Invalid Inventory reference: ref not found L2",
                                        "Invalid Inventory reference: ref not found NOWHERE"));
  EXPECT_THAT(Holds(Location("TEST", "L1")), IsEmpty());
}

// Values from the data directory's path and the zone files are logged quoted when
// they hold a line feed, an escape or bytes that are not UTF-8, so they can neither
// forge a log line nor reach the terminal raw; plain values read as before.
TEST_F(LoaderTest, UnsafeValuesAreQuoted) {
  const fs::path data = dir_ / "da\nta";
  fs::create_directories(data / "zones");
  config::Server.DataDir = data.string();
  const struct {
    std::string file, content, want;
  } cases[] = {
      {"new\nline.vsk", "Zone: Nothing\nRef: NIL\n", R"(Ignoring empty zone: "new\nline.vsk")"},
      {"\x1b[2J\xff.vsk",
       "Zone: Off \x1b[31m\xff\nRef: O\x1b"
       "F\nDisabled: true\n%%\n",
       R"(Disabled "\x1b[2J\xff.vsk": "Off \x1b[31m\xff" ("O\x1bF"))"},
      {"refs.vsk", "Zone: Refs\nRef: REFS\n%%\nRef: L1\nExits:\nInventory: GH\x1bST\n",
       R"(Invalid Inventory reference: ref not found "GH\x1bST")"},
      {"fields.vsk", "Zone: Fields\nRef: FIELDS\n%%\nRef: L1\nExits:\nSm\x1b[0mell: sweet\n",
       R"([Record: 0] Unknown attribute: "SM\x1b[0MELL")"},
      {"at.vsk", "Zone: At\nRef: AT\n%%\nRef: L1\nExits:\nNo\x1bte: @NOWHERE\n",
       R"(    @ref record not found, field: "NO\x1bTE", @ref: @NOWHERE)"},
      {"plain.vsk", "Zone: Plain Zone\nRef: PLAIN\n%%\nRef: L1\nExits:\nInventory: GHOST\n",
       "Invalid Inventory reference: ref not found GHOST"},
  };
  for (const auto& c : cases) std::ofstream(data / "zones" / c.file) << c.content;
  Load();
  EXPECT_EQ(lines_.at(1),
            "Searching for zones matching: " + text::Quote((data / "zones" / "*.vsk").string()));
  for (const auto& c : cases) EXPECT_THAT(lines_, Contains(c.want)) << c.file;
  for (const auto& l : lines_) {
    EXPECT_EQ(l.find_first_of("\n\x1b"), std::string::npos) << text::Quote(l);
  }
}

// A thing is never put into itself or into its own contents.
TEST_F(LoaderTest, RecursiveContainers) {
  Write("z.vsk", std::string(kHeader) +
                     "Ref: L1\nExits:\nInventory: A C\n%%\n"
                     "Ref: A\nInventory: B\n%%\n"
                     "Ref: B\nInventory: A\n%%\n"
                     "Ref: C\nLocation: D\n%%\n"
                     "Ref: D\nLocation: C\nInventory:\n%%\n"
                     "Ref: E\nInventory: E\n%%\n"
                     "Ref: L2\nExits:\nInventory: BAG1\n%%\n"
                     "Ref: BAG1\nInventory: GEM\n%%\n"
                     "Ref: BAG2\nInventory: GEM\n%%\n"
                     "Ref: CUP\nInventory: BAG1\n%%\n"
                     "Ref: GEM\nInventory: CUP\n%%\n");
  Load();
  EXPECT_THAT(Complaints(), ElementsAre("Recursive Inventory reference: cannot put A into B",
                                        "Recursive Inventory reference: cannot put E into E",
                                        "Recursive Inventory reference: cannot put CUP into GEM",
                                        "Recursive Location reference: cannot put D into C"));
  has::ThingPtr l1 = Location("TEST", "L1");
  EXPECT_THAT(Holds(l1), ElementsAre("A", "C"));
  EXPECT_THAT(Holds(Held(l1, "A")), ElementsAre("B"));
  EXPECT_THAT(Holds(Held(Held(l1, "A"), "B")), IsEmpty());
  EXPECT_THAT(Holds(Held(l1, "C")), IsEmpty());
  // An item in two containers cannot close a loop through the one that is not its
  // place (copying the loop would never end).
  has::ThingPtr bag = Held(Location("TEST", "L2"), "BAG1");
  EXPECT_THAT(Holds(bag), ElementsAre("GEM"));
  EXPECT_THAT(Holds(Held(bag, "GEM")), IsEmpty());
}

// Zone links are one-way exits into other zones; missing targets, bad directions and
// links that name no location are reported.
TEST_F(LoaderTest, ZoneLinks) {
  Write("a.vsk",
        "Zone: Forest\nRef: FOREST\n%%\n"
        "Ref: L5\nExits:\nZoneLinks: E→CITY:L1 W→CITY:NONE N→NOWHERE:L1 Q→CITY:L1 U→FOREST:L5 "
        "D→BADFORMAT S→CITY:\n");
  Write("b.vsk", "Zone: City\nRef: CITY\n%%\nRef: L1\nExits:\n");
  Load();
  EXPECT_THAT(Complaints(),
              ElementsAre("Cannot zonelink FOREST L5 (D), no zone:location in link: BADFORMAT",
                          "Cannot zonelink FOREST L5 (N), destination not found: NOWHERE:L1 ",
                          "Cannot zonelink from zone: FOREST ref: L5, invalid direction: Q",
                          "Cannot zonelink FOREST L5 (S), no zone:location in link: CITY:",
                          "Cannot zonelink FOREST L5 (W), destination not found: CITY:NONE "));
  has::ThingPtr l5 = Location("FOREST", "L5"), l1 = Location("CITY", "L1");
  has::Exits& exits = has::FindExits(l5);
  EXPECT_EQ(exits.LeadsTo(*exits.NormalizeDirection("E")), &has::FindInventory(l1));
  // A link back into the same location takes its lock only once.
  EXPECT_EQ(exits.LeadsTo(*exits.NormalizeDirection("U")), &has::FindInventory(l5));
  EXPECT_THAT(has::FindExits(l1).Surrounding(), IsEmpty());
}

// A door gets its twin on the far side of its exit; a door with no exit to block
// says so and the load goes on, and one whose exit leads back into its own
// location gets no twin there (which would block the way it came), with a warning.
TEST_F(LoaderTest, DoorsHaveOtherSide) {
  Write("z.vsk", std::string(kHeader) +
                     "Ref: L1\nExits: E→L2 N→L1\nInventory: DOOR LOOP\n%%\n"
                     "Ref: L2\nExits: W→L1\n%%\n"
                     "Ref: L3\nExits:\nInventory: STUCK\n%%\n"
                     "Ref: DOOR\nName: a door\nDoor: EXIT→E\n%%\n"
                     "Ref: LOOP\nName: a loop door\nDoor: EXIT→N\n%%\n"
                     "Ref: STUCK\nName: a stuck door\nDoor: EXIT→S\n%%\n");
  Load();
  EXPECT_THAT(
      Complaints(),
      UnorderedElementsAre(HasSubstr("\"a stuck door\""),
                           "Location L1: door \"a loop door\" leads back into its own location, no "
                           "other side made"));
  has::ThingPtr l1 = Location("TEST", "L1"), l2 = Location("TEST", "L2");
  EXPECT_THAT(Holds(l1), ElementsAre("DOOR", "LOOP"));
  EXPECT_THAT(Holds(l2), ElementsAre("DOOR"));
  has::Door& far = has::FindDoor(Held(l2, "DOOR"));
  has::Door& near = has::FindDoor(Held(l1, "DOOR"));
  EXPECT_EQ(far.Direction(), *has::FindExits(l1).NormalizeDirection("W"));
  // Both sides share one state.
  EXPECT_FALSE(far.Opened());
  near.Open();
  EXPECT_TRUE(far.Opened());
}

// The bundled world loads without a single complaint.
TEST_F(LoaderTest, BundledWorldLoadsCleanly) {
  const char* source = std::getenv("VESKAR_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  config::Server.DataDir = (fs::path(source) / "data").string();
  Load();
  EXPECT_THAT(Complaints(), IsEmpty());
  EXPECT_GE(Zones().size(), 3u);
  EXPECT_THAT(lines_, Not(Contains(HasSubstr("Ignoring"))));
  EXPECT_GE(attr::StartCount(), 1u);
  // Every door stands on both sides of its exit.
  int doors = 0;
  for (const auto& [zref, zone] : Zones()) {
    for (const auto& [ref, l] : zone.locations) {
      for (const auto& item : has::FindInventory(l).Everything()) {
        has::Door& door = has::FindDoor(item);
        if (!door.Found()) continue;
        ++doors;
        has::Inventory* far = has::FindExits(l).LeadsTo(door.Direction());
        ASSERT_NE(far, nullptr) << zref << " " << ref << " " << item->Ref();
        has::ThingPtr twin = far->SearchByRef(item->Ref());
        ASSERT_NE(twin, nullptr) << zref << " " << ref << " " << item->Ref();
        EXPECT_EQ(has::FindExits(far->Parent()).LeadsTo(has::FindDoor(twin).Direction()),
                  &has::FindInventory(l));
      }
    }
  }
  EXPECT_GT(doors, 0);
}

}  // namespace
}  // namespace veskar::zones
