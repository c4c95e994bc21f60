#include "frontend/player_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "attr/health.h"
#include "attr/init.h"
#include "attr/inventory.h"
#include "attr/player.h"
#include "attr/reset.h"
#include "attr/thing.h"
#include "config/config.h"
#include "frontend/data_dir_test.h"

namespace veskar::frontend {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& p, std::string_view s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

// A fresh data directory with an empty "players" directory.
class PlayerFileTest : public DataDirTest {
 protected:
  // Names of the files in the players directory.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Players())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  attr::Account Account() const {
    return {"0123456789abcdef0123456789abcdef", "hash", "%%//:salt", std::chrono::sys_seconds{}};
  }
};

// A player with nothing carried gives exactly the account record and the player
// record; saving again leaves one .vsk file and no .tmp file.
TEST_F(PlayerFileTest, SaveWritesAccountAndPlayerAndLeavesNoTemporary) {
  config::Server.SetPermissions = true;
  has::ThingPtr player = attr::NewThing(std::make_unique<attr::Inventory>());
  attr::Account account = Account();
  ASSERT_TRUE(SavePlayer(account.Marshal(), *player));
  ASSERT_TRUE(SavePlayer(account.Marshal(), *player));
  EXPECT_EQ(Files(), std::vector<std::string>{account.account + ".vsk"});

  fs::path file = Players() / (account.account + ".vsk");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  recordjar::Jar jar;
  ASSERT_EQ(ReadPlayerFile(account.account, &jar), ReadStatus::kRead);
  ASSERT_EQ(jar.size(), 2u);
  attr::Account back = attr::Account::Unmarshal(jar[0]);
  EXPECT_EQ(back.account, account.account);
  EXPECT_EQ(back.password, "hash");
  EXPECT_EQ(back.salt, "%%//:salt");
  EXPECT_EQ(back.created, account.created);
  EXPECT_EQ(jar[1].at("REF"), player->UID());

  std::string text = ReadAll(file);
  EXPECT_NE(text.find("Account:"), std::string::npos) << text;
  EXPECT_NE(text.find("Created:"), std::string::npos) << text;
  EXPECT_NE(text.find("Salt:"), std::string::npos) << text;
  EXPECT_NE(text.find("Thu, 01 Jan 1970 00:00:00 +0000"), std::string::npos) << text;
  player->Free();
}

int64_t health_clock = 0;

// Health regained since it was last looked at (a player idle since the last prompt)
// is brought up to date before the file is written, so a save or a QUIT keeps it.
TEST_F(PlayerFileTest, SaveKeepsTheHealthRegainedSinceItWasLastLookedAt) {
  attr::SetHealthClockForTesting([] { return health_clock; });
  has::ThingPtr player = attr::NewThing(std::make_unique<attr::Inventory>(),
                                        attr::NewHealth(3, 30, 2, std::chrono::seconds(10)));
  has::Health& health = has::FindHealth(player);
  health_clock = 1000;
  health.AutoUpdate(true);
  health.State();       // its first look: the schedule starts, the next gain due at 1010
  health_clock = 1120;  // two idle minutes later: 12 periods have passed, and 2 points each
  attr::Account account = Account();
  ASSERT_TRUE(SavePlayer(account.Marshal(), *player));
  attr::SetHealthClockForTesting(nullptr);

  recordjar::Jar jar;
  ASSERT_EQ(ReadPlayerFile(account.account, &jar), ReadStatus::kRead);
  ASSERT_EQ(jar.size(), 2u);
  attr::Init();  // the record field names of every kind
  has::ThingPtr back = attr::NewThing();
  back->Unmarshal(1, jar[1]);
  EXPECT_EQ(has::FindHealth(back).State(), std::make_pair(27, 30));
  back->Free();
  player->Free();
}

// Carried things follow the player depth first, and each Inventory field names only
// references that have a record in the file: a unique item (not collectable) stays
// behind with what it holds, and the player's field no longer names it.
TEST_F(PlayerFileTest, CarriedThingsFollowThePlayerAndInventoriesArePruned) {
  has::ThingPtr player = attr::NewThing(std::make_unique<attr::Inventory>());
  has::ThingPtr bag = attr::NewThing(std::make_unique<attr::Inventory>());
  has::ThingPtr ball = attr::NewThing();
  has::FindInventory(bag).Add(ball);
  has::FindInventory(bag).Enable(ball);
  has::FindInventory(player).Add(bag);  // left disabled
  has::ThingPtr relic =
      attr::NewThing(std::make_unique<attr::Inventory>(), attr::NewReset({}, {}, false, false));
  has::ThingPtr gem = attr::NewThing();
  has::FindInventory(relic).Add(gem);
  has::FindInventory(relic).Enable(gem);
  has::FindInventory(player).Add(relic);
  has::FindInventory(player).Enable(relic);
  ASSERT_FALSE(relic->Collectable());

  recordjar::Jar jar = PlayerRecords(Account().Marshal(), *player);
  ASSERT_EQ(jar.size(), 4u);
  EXPECT_EQ(*FindField(jar[1], "INVENTORY"), "!" + bag->UID());
  EXPECT_EQ(*FindField(jar[2], "REF"), bag->UID());
  EXPECT_EQ(*FindField(jar[2], "INVENTORY"), ball->UID());
  EXPECT_EQ(*FindField(jar[3], "REF"), ball->UID());
  player->Free();
}

TEST(FixInventoriesTest, DropsReferencesWithoutARecord) {
  recordjar::Jar jar = {
      {{"REF", "#P"}, {"INVENTORY", "!#A #B #GONE !#LOST"}},
      {{"REF", "#A"}},
      {{"ref", "#b"}, {"inventory", "#GONE"}},
  };
  FixInventories(jar);
  EXPECT_EQ(jar[0]["INVENTORY"], "!#A #B");
  EXPECT_EQ(jar[2]["inventory"], "");
}

// A file that cannot be created reports the create step and leaves nothing behind.
TEST_F(PlayerFileTest, CreateFailureLeavesNothing) {
  auto f = ReplaceFile((dir_ / "missing" / "x.tmp").string(), (dir_ / "missing" / "x.vsk").string(),
                       "data", false);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->step, WriteStep::kCreate);
  EXPECT_FALSE(f->error.empty());
}

// A rename that fails keeps the old file and removes the temporary one.
TEST_F(PlayerFileTest, RenameFailureKeepsOldFileAndRemovesTemporary) {
  fs::path final = Players() / "key.vsk";
  fs::create_directory(final);  // a non-empty directory cannot be renamed over
  WriteText(final / "keep", "old");
  auto f = ReplaceFile((Players() / "key.tmp").string(), final.string(), "new", false);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->step, WriteStep::kRename);
  EXPECT_FALSE(fs::exists(Players() / "key.tmp"));
  EXPECT_EQ(ReadAll(final / "keep"), "old");
}

// A full disk (here a file-size limit) must never replace a good player file with a
// short one: the write fails, the old file is untouched and the temporary removed.
TEST_F(PlayerFileTest, WriteFailureKeepsOldFile) {
  fs::path final = Players() / "key.vsk";
  fs::path tmp = Players() / "key.tmp";
  WriteText(final, "the good old file");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {10, 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto f = ReplaceFile(tmp.string(), final.string(), std::string(100, 'x'), false);
    ::_exit(f && f->step == WriteStep::kWrite ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(final), "the good old file");
  EXPECT_FALSE(fs::exists(tmp));
}

// SavePlayer turns the failure into a false result and keeps the old file.
TEST_F(PlayerFileTest, SaveIntoMissingDirectoryFails) {
  fs::remove_all(Players());
  has::ThingPtr player = attr::NewThing();
  EXPECT_FALSE(SavePlayer(Account().Marshal(), *player));
  recordjar::Jar jar;
  EXPECT_EQ(ReadPlayerFile(Account().account, &jar), ReadStatus::kCannotOpen);
  player->Free();
}

// A damaged account record never leads the save outside the players directory.
TEST_F(PlayerFileTest, SaveRefusesAKeyThatIsAPath) {
  has::ThingPtr player = attr::NewThing();
  attr::Account account = Account();
  account.account = "../escape";
  EXPECT_FALSE(SavePlayer(account.Marshal(), *player));
  EXPECT_FALSE(fs::exists(dir_ / "escape.vsk"));
  player->Free();
}

}  // namespace
}  // namespace veskar::frontend
