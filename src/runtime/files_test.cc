#include "runtime/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace veskar::runtime {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CreateFileTest : public ::testing::Test {
 protected:
  CreateFileTest() {
    dir_ = fs::temp_directory_path() / ("veskar_files_test." + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "victim") << "keep";
  }
  ~CreateFileTest() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// A new file and an existing regular file are made empty and writable, with the mode
// 0660 when permissions are set; WriteAll puts every byte there.
TEST_F(CreateFileTest, CreatesAndEmpties) {
  std::ofstream(dir_ / "old") << "old contents";
  for (const char* name : {"new", "old"}) {
    CreateFailure failure;
    std::optional<File> f = CreateFile((dir_ / name).string(), true, &failure);
    ASSERT_TRUE(f) << name << ": " << failure.reason;
    std::string data(100000, 'x');
    ASSERT_TRUE(WriteAll(f->Fd(), data));
    EXPECT_EQ(f->Close(), "");
    EXPECT_EQ(Slurp(dir_ / name), data) << name;
    EXPECT_EQ(fs::status(dir_ / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write);
  }
}

// Whatever was planted under the name is refused without touching what it leads to,
// and without blocking on a FIFO.
TEST_F(CreateFileTest, RefusesPlantedNames) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const fs::path victim = dir_ / "victim";
  const Case cases[] = {
      {"symbolic link", [&](const fs::path& p) { fs::create_symlink(victim, p); }},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(dir_ / "nothing", p); }},
      {"hard link", [&](const fs::path& p) { fs::create_hard_link(victim, p); }},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const Case& c : cases) {
    const fs::path p = dir_ / "planted";
    c.plant(p);
    CreateFailure failure;
    EXPECT_FALSE(CreateFile(p.string(), false, &failure)) << c.what;
    EXPECT_EQ(failure.step, CreateFailure::kCreate) << c.what;
    EXPECT_FALSE(failure.reason.empty()) << c.what;
    EXPECT_EQ(Slurp(victim), "keep") << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "nothing")) << c.what;
    fs::remove(p);
  }
}

}  // namespace
}  // namespace veskar::runtime
