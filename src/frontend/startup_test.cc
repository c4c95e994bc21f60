#include "frontend/startup.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log/log.h"

namespace veskar::frontend {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// The temporary files of cut-off saves go, and so does a link of that name (its target
// stays); player files and anything else stay.
TEST(LeftoverSavesTest, RemovesOnlyTemporarySaveFiles) {
  const fs::path dir =
      fs::temp_directory_path() / ("veskar_startup_test." + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "players" / "d.tmp");
  for (const char* name : {"a.tmp", "b.vsk", "e.tmp.bak", "x\nFORGED LINE.tmp"})
    std::ofstream(dir / "players" / name) << "x";
  std::ofstream(dir / "target") << "keep";
  fs::create_symlink(dir / "target", dir / "players" / "c.tmp");
  std::vector<std::string> log;
  log::SetSink([&log](std::string_view line) { log.emplace_back(line); });

  RemoveLeftoverSaves((dir / "players").string());
  RemoveLeftoverSaves((dir / "nothing").string());  // no directory: nothing to do
  log::SetSink(nullptr);

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "players")) left.push_back(e.path().filename());
  EXPECT_THAT(left, UnorderedElementsAre("b.vsk", "d.tmp", "e.tmp.bak"));
  EXPECT_TRUE(fs::exists(dir / "target"));
  // A line feed in a file name is quoted, so it cannot forge a line of its own.
  ASSERT_EQ(log.size(), 3u);
  std::string all = log[0] + log[1] + log[2];
  EXPECT_THAT(all,
              HasSubstr("Removed leftover save file: " + (dir / "players" / "a.tmp").string()));
  EXPECT_THAT(all,
              HasSubstr("Removed leftover save file: " + (dir / "players" / "c.tmp").string()));
  EXPECT_THAT(all, HasSubstr("Removed leftover save file: \"" + (dir / "players").string() +
                             "/x\\nFORGED LINE.tmp\"\n"));
  for (const std::string& line : log) EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  fs::remove_all(dir);
}

// A data directory without players/ gets one, so the first account can be saved; a
// file in its place is reported, not replaced.
TEST(PlayersDirTest, MadeWhenMissing) {
  const fs::path dir =
      fs::temp_directory_path() / ("veskar_players_dir_test." + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "taken");
  std::ofstream(dir / "taken" / "players") << "not a directory";
  std::vector<std::string> log;
  log::SetSink([&log](std::string_view line) { log.emplace_back(line); });

  PreparePlayersDir((dir / "data" / "players").string());
  PreparePlayersDir((dir / "data" / "players").string());  // there now: nothing to say
  PreparePlayersDir((dir / "taken" / "players").string());
  log::SetSink(nullptr);

  EXPECT_TRUE(fs::is_directory(dir / "data" / "players"));
  EXPECT_TRUE(fs::is_regular_file(dir / "taken" / "players"));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log[0],
              HasSubstr("Created player directory: " + (dir / "data" / "players").string()));
  EXPECT_THAT(log[1],
              HasSubstr("Cannot create player directory: " + (dir / "taken" / "players").string()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace veskar::frontend
