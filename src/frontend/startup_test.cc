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

}  // namespace
}  // namespace veskar::frontend
