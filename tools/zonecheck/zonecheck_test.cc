#include "zonecheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "zones/loader.h"

namespace veskar::zonecheck {
namespace {

namespace fs = std::filesystem;

constexpr char kHeader[] = "Zone: Test\nRef: TEST\n%%\n";

// A data directory of its own, and the tool's output.
class ZoneCheckTest : public ::testing::Test {
 protected:
  ZoneCheckTest() {
    dir_ = fs::temp_directory_path() / ("veskar_zonecheck_test." + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "zones");
  }
  ~ZoneCheckTest() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / "zones" / name) << content;
  }

  // Runs the tool on dir (the fixture's directory by default) and unloads its world.
  int Check(std::string dir = "") {
    out_.str("");
    err_.str("");
    const std::vector<std::string> args = {dir.empty() ? dir_.string() : dir};
    int status = zonecheck::Run(args, out_, err_);
    zones::UnloadForTesting();
    return status;
  }

  fs::path dir_;
  std::ostringstream out_, err_;
};

// Each kind of problem the load reports, in the preprocessor, the loader, the linker
// or an attribute, makes the check fail and is printed.
TEST_F(ZoneCheckTest, EveryWarningFails) {
  struct Case {
    const char* what;
    std::string zone;
    const char* logged;
  };
  const std::string l1 = "Ref: L1\nExits:\n%%\n";
  const Case cases[] = {
      {"record without a reference", l1 + "Name: lost\n",
       "[Record 1]: Not added to zone, no reference found"},
      {"duplicate location", l1 + "Ref: L1\nExits:\n",
       "Warning: overwriting duplicate location reference L1"},
      {"duplicate item", l1 + "Ref: BALL\n%%\nRef: BALL\n",
       "Warning: overwriting duplicate reference BALL"},
      {"missing inventory entry", "Ref: L1\nExits:\nInventory: GHOST\n",
       "Invalid Inventory reference: ref not found GHOST"},
      {"inventory loop", l1 + "Ref: BOX\nInventory: BOX\nLocation: L1\n",
       "Recursive Inventory reference"},
      {"missing location", l1 + "Ref: COIN\nLocation: NOWHERE\n",
       "Invalid Location reference, ref not found NOWHERE"},
      {"bad direction", "Ref: L1\nExits: Q→L1\n", "Location L1: invalid direction ignored Q"},
      {"exit to nowhere", "Ref: L1\nExits: E→NOWHERE\n",
       "Location L1: cannot link east exit to missing ref NOWHERE"},
      {"zone link to nowhere", "Ref: L1\nExits:\nZoneLinks: N→NOWHERE:L1\n",
       "Cannot zonelink TEST L1 (N), destination not found: NOWHERE:L1"},
      {"@ref to nothing", "Ref: L1\nExits:\nName: the @NOPE room\n",
       "@ref record not found, field: NAME, @ref: @NOPE"},
      {"unknown field", "Ref: L1\nExits:\nColour: blue\n", "Unknown attribute: COLOUR"},
  };
  for (const Case& c : cases) {
    Write("test.vsk", kHeader + c.zone);
    EXPECT_EQ(Check(), 1) << c.what << "\n" << out_.str();
    EXPECT_NE(out_.str().find(c.logged), std::string::npos) << c.what << "\n" << out_.str();
    EXPECT_NE(err_.str().find("warning"), std::string::npos) << c.what << err_.str();
  }
}

// A zone file that cannot be read or holds no records fails too; a disabled zone is no
// problem.
TEST_F(ZoneCheckTest, FilesThatLoadNothing) {
  Write("a.vsk", std::string(kHeader) + "Ref: L1\nExits:\nStart:\n");
  Write("b.vsk", "Zone: Off\nRef: OFF\nDisabled: true\n%%\nRef: L1\nExits:\n");
  EXPECT_EQ(Check(), 0) << out_.str();
  EXPECT_EQ(err_.str(), "zonecheck: no warnings\n");
  Write("c.vsk", "Zone: Nothing here\nRef: NIL\n");
  EXPECT_EQ(Check(), 1);
  EXPECT_NE(out_.str().find("Ignoring empty zone: c.vsk\n"), std::string::npos) << out_.str();
  EXPECT_EQ(err_.str(), "zonecheck: 1 warning\n");
  fs::remove(dir_ / "zones" / "c.vsk");
  fs::create_symlink(dir_ / "missing", dir_ / "zones" / "d.vsk");
  EXPECT_EQ(Check(), 1);
  EXPECT_NE(out_.str().find("Error loading d.vsk"), std::string::npos) << out_.str();
  // No zone at all: the server would stand its players in the void.
  fs::remove_all(dir_ / "zones");
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(err_.str(), "zonecheck: no zone loaded from " + (dir_ / "zones").string() + "\n");
}

// Each warning names the file, and the record's Ref where there is one, so that a
// world builder can find it; a FIFO named like a zone file is skipped, not waited on.
TEST_F(ZoneCheckTest, WarningsSayWhere) {
  struct Case {
    const char* what;
    std::string zone;
    const char* line;
  };
  const std::string l1 = "Ref: L1\nExits:\nStart:\n";
  const Case cases[] = {
      {"bad duration", l1 + "%%\nRef: GEM\nReset: After→FAST\nLocation: L1\n",
       "test.vsk [GEM]: Duration field has invalid value \"FAST\", using default: 0s"},
      {"unknown field", l1 + "%%\nRef: GEM\nAliasez: GEM\nLocation: L1\n",
       "test.vsk [GEM]: [Record: 1] Unknown attribute: ALIASEZ"},
      {"zone link", l1 + "ZoneLinks: N→NOWHERE:L1\n",
       "test.vsk [L1]: Cannot zonelink TEST L1 (N), destination not found: NOWHERE:L1"},
      {"no reference", l1 + "%%\nName: lost\n",
       "test.vsk: [Record 1]: Not added to zone, no reference found"},
      {"@ref", l1 + "Name: the @NOPE room\n",
       "test.vsk [L1]: @ref record not found, field: NAME, @ref: @NOPE"},
      {"exit", l1 + "%%\nRef: L2\nExits: E→NOWHERE\n",
       "test.vsk [L2]: Location L2: cannot link east exit to missing ref NOWHERE"},
  };
  for (const Case& c : cases) {
    Write("test.vsk", kHeader + c.zone);
    EXPECT_EQ(Check(), 1) << c.what << "\n" << out_.str();
    EXPECT_NE(out_.str().find(std::string("\n") + c.line + "\n"), std::string::npos)
        << c.what << "\n"
        << out_.str();
    EXPECT_EQ(err_.str(), "zonecheck: 1 warning\n") << c.what << "\n" << out_.str();
  }
  Write("test.vsk", kHeader + l1);
  ASSERT_EQ(::mkfifo((dir_ / "zones" / "f.vsk").c_str(), 0600), 0);
  EXPECT_EQ(Check(), 1);
  EXPECT_NE(out_.str().find("\nIgnoring f.vsk: not a regular file (a FIFO)\n"), std::string::npos)
      << out_.str();
}

// A world that loses a zone to a later one with the same reference, or that has no
// start location, loads without a single complaint from the loader, but no one could
// enter it: both are warnings.
TEST_F(ZoneCheckTest, WorldThatLosesAZoneOrHasNoStart) {
  Write("a.vsk", "Zone: Old\nRef: SAME\n%%\nRef: L1\nExits:\nStart:\n");
  Write("b.vsk", "Zone: New\nRef: SAME\n%%\nRef: L2\nExits:\n");
  EXPECT_EQ(Check(), 1) << out_.str();
  EXPECT_NE(out_.str().find("\nb.vsk: Zone reference SAME repeats that of a.vsk, whose zone "
                            "is lost\nNo start location: no player can enter the game\n"),
            std::string::npos)
      << out_.str();
  EXPECT_EQ(err_.str(), "zonecheck: 2 warnings\n");
  Write("b.vsk", "Zone: New\nRef: OTHER\n%%\nRef: L2\nExits:\n");
  EXPECT_EQ(Check(), 0) << out_.str();
}

// The bundled world loads without a warning, and its progress is printed without time
// stamps.
TEST_F(ZoneCheckTest, BundledWorldIsClean) {
  EXPECT_EQ(Check(VESKAR_DATA_DIR), 0) << out_.str();
  EXPECT_EQ(out_.str().rfind("Loading zones\n", 0), 0u) << out_.str();
  EXPECT_NE(out_.str().find("\nFinished loading "), std::string::npos);
}

TEST_F(ZoneCheckTest, BadCommandLine) {
  std::ostringstream out, err;
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"a", "b"}, {"-h"}}) {
    err.str("");
    EXPECT_EQ(zonecheck::Run(args, out, err), 2);
    EXPECT_EQ(err.str(), "usage: zonecheck DATA_DIR\n");
  }
  EXPECT_EQ(zonecheck::Run(std::vector<std::string>{(dir_ / "nothing").string()}, out, err), 2);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace veskar::zonecheck
