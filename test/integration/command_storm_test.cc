// Random lines typed in the bundled world: two players, each typed for by its own
// thread, as two connections' loops run their commands at once, while the world's
// own events (resets, clean-ups, mobiles' actions) run on a loop beside them. The
// lines mix the commands' words, the world's names, ordinals, numbers and stray bytes.
// Nothing may crash, deadlock or trip the sanitizers; after each round of lines every
// thing in the world is where its place says it is, and nothing is in two places.
//
// A player that left (QUIT, or killed by the other) comes back as a new character.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "attr/init.h"
#include "attr/lock_set.h"
#include "attr/start.h"
#include "cmd/cmd.h"
#include "config/config.h"
#include "frontend/player.h"
#include "has/places.h"
#include "has/player.h"
#include "has/thing.h"
#include "has/writer.h"
#include "log/log.h"
#include "message/buffer.h"
#include "runtime/runtime.h"
#include "zones/loader.h"

namespace veskar {
namespace {

constexpr int kRounds = 20;           // the world is looked over after each
constexpr int kLinesPerRound = 1000;  // typed by each player

// Takes what a player is sent and forgets it.
class Sink final : public has::Writer {
 public:
  size_t Write(std::string_view data) override { return data.size(); }
};

// clang-format off
constexpr std::array kCommands = {
    "LOOK", "L", "EXAMINE", "READ", "INVENTORY", "I", "WHICH", "N", "S",
    "E", "W", "NE", "NW", "SE", "SW", "U", "D", "OPEN",
    "CLOSE", "GET", "DROP", "PUT", "TAKE", "JUNK", "HOLD", "WEAR", "WIELD",
    "REMOVE", "SAY", "\"", "TELL", "TALK", "WHISPER", "SHOUT", "SNEEZE", "EMOTE",
    ":", "CHAT", "HIT", "QUIT", "SAVE", "WHO", "/PROMPT", "COMMANDS", "VERSION",
    "HELP", "$POOF", "$RESET", "#DEBUG", "#DUMP", "get", "Look", "GET ALL", "DROP ALL",
    "PUT ALL INTO", "TAKE ALL FROM", "GET ALL FROM", "JUNK ALL",
};
// clang-format on

// Words the bundled world's things answer to, and the words commands take.
// clang-format off
constexpr std::array kWords = {
    "ALL", "ALLBUT", "FROM", "IN", "INTO", "ON", "TO", "THE",
    "A", "2ND", "3RD", "0TH", "1ST", "99999999999999999999TH", "-1ST", "2",
    "0", "-5", "LANTERN", "BAUBLE", "TANKARD", "CHEST", "LETTER", "COINS",
    "COIN", "GOAT", "PARSNIP", "FENWICK", "TAMSIN", "HESK", "DOOR", "TRAPDOOR",
    "SLATE", "BOARD", "WELL", "SPYGLASS", "HYMNAL", "SAGE", "LOAF", "TOP",
    "BAG", "SHARD", "BELL", "FUZZY", "WUZZY", "ME", "SELF", "PLAYER",
    "+WOODEN", "+OLD", "OFF", "BRIEF", "SHORT", "LONG", "NONE", "ON",
    "CPUPROF", "#UID-1", "#UID-99999999",
};
// clang-format on

// The lines are the same from run to run; STORM_SEED picks others, to look further.
uint64_t Seed() {
  const char* seed = std::getenv("STORM_SEED");
  return seed != nullptr ? std::strtoull(seed, nullptr, 10) : 1234;
}

// A line of one to six pieces: a command word, then words, numbers or stray bytes.
std::string RandomLine(std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  std::string line;
  if (pick(20) != 0) line = kCommands[pick(kCommands.size())];
  if (line == "QUIT" && pick(20) != 0) line = "LOOK";  // leave now and then, not often
  const size_t pieces = pick(6);
  for (size_t i = 0; i < pieces; ++i) {
    if (!line.empty()) line += pick(10) == 0 ? "  " : " ";
    switch (pick(8)) {
      case 0: {  // stray bytes: controls, escapes, broken and whole UTF-8
        const size_t n = 1 + pick(8);
        for (size_t j = 0; j < n; ++j) line += static_cast<char>(1 + pick(255));
        break;
      }
      case 1:
        line += "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x90";
        break;
      case 2:
        line += std::to_string(static_cast<int64_t>(rng()));
        break;
      case 3:
        line.append(pick(600), 'X');  // a word longer than any line
        break;
      default:
        line += kWords[pick(kWords.size())];
    }
  }
  if (line.size() > 512) line.resize(512);  // the connection's line buffer
  return line;
}

// Every thing in i (and, in turn, in its things' inventories), in use or waiting for
// its reset, is located in i and is met only once in the whole world.
void CheckInventory(has::Inventory& i, std::unordered_set<const has::Thing*>& seen, int depth) {
  ASSERT_LT(depth, 64) << "an inventory holds itself";
  for (const auto& list : {i.Contents(), i.Disabled()}) {
    for (const has::ThingPtr& t : list) {
      EXPECT_EQ(has::FindLocate(t).Where(), &i) << t->String() << " is not where it is held";
      EXPECT_TRUE(seen.insert(t.get()).second) << t->String() << " is held twice";
      if (has::Inventory& inner = has::FindInventory(t); inner.Found()) {
        CheckInventory(inner, seen, depth + 1);
      }
    }
  }
}

class CommandStormTest : public testing::Test {
 protected:
  void SetUp() override {
    config::ResetDefaults();
    config::Server.DataDir = VESKAR_DATA_DIR;
    log::SetSink([](std::string_view) {});  // the world's warnings are not the point
    attr::Init();
    message::Init();
    cmd::Init();
    zones::Load();
  }

  void TearDown() override {
    runtime::StopPool();  // again, if the test ended early
    zones::UnloadForTesting();
    log::SetSink(nullptr);
    config::ResetDefaults();
  }

  // A new character at a start location, as entering the game puts one there.
  has::ThingPtr Enter(const std::string& name) {
    has::ThingPtr t = frontend::NewPlayerThing(name, "F", frontend::NewPlayerAttribute(sink_, {}));
    has::Inventory* start = attr::PickStart();
    EXPECT_NE(start, nullptr);
    if (start == nullptr) return t;
    start = start->Outermost();
    has::FindHealth(t).AutoUpdate(true);
    attr::LockSet locks{start};  // the other player's commands may be there
    start->Add(t);
    start->Enable(t);
    return t;
  }

  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

// Looks the whole world over: every location's things and players, and what they hold.
void CheckWorld(const std::array<has::ThingPtr, 2>& players) {
  std::unordered_set<const has::Thing*> seen;
  for (const auto& [ref, zone] : zones::Zones()) {
    for (const auto& [lref, location] : zone.locations) {
      has::Inventory& inv = has::FindInventory(location);
      ASSERT_TRUE(inv.Found()) << lref;
      CheckInventory(inv, seen, 0);
      std::vector<const has::Thing*> present;
      inv.AppendPlayers(present);
      for (const has::Thing* p : present) {
        EXPECT_EQ(has::FindLocate(p).Where(), &inv) << p->String() << " is not where it stands";
        EXPECT_TRUE(seen.insert(p).second) << p->String() << " stands in two places";
        if (has::Inventory& own = has::FindInventory(p); own.Found()) {
          CheckInventory(own, seen, 1);
        }
      }
    }
  }
  for (const has::ThingPtr& p : players) {
    EXPECT_TRUE(seen.contains(p.get())) << p->String() << " is nowhere";
  }
}

TEST_F(CommandStormTest, RandomLinesKeepTheWorldWhole) {
  const std::array<std::string, 2> names = {"Fuzzy", "Wuzzy"};
  std::array<has::ThingPtr, 2> players = {Enter(names[0]), Enter(names[1])};
  std::array<std::mt19937_64, 2> rngs = {std::mt19937_64(Seed()), std::mt19937_64(Seed() + 1)};
  std::array<int, 2> left = {0, 0};
  auto type = [&](int who) {
    for (int n = 0; n < kLinesPerRound; ++n) {
      cmd::Parse(players[who], RandomLine(rngs[who]));
      if (has::FindLocate(players[who]).Where() != nullptr) continue;
      players[who]->Free();  // gone for good, as when its connection ends
      players[who] = Enter(names[who]);
      ++left[who];
    }
  };
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    runtime::StartPool(1);  // the world's own events run meanwhile
    std::thread other(type, 1);
    type(0);
    other.join();
    runtime::StopPool();  // the world holds still while it is looked over
    CheckWorld(players);
  }
  // Some lines took a player out of the game (QUIT, or a fight lost) and back.
  EXPECT_GT(left[0] + left[1], 0);
  for (const has::ThingPtr& p : players) {
    has::Inventory* where = has::FindLocate(p).Where();
    where->Disable(p);
    where->Remove(p);
    p->Free();
  }
}

}  // namespace
}  // namespace veskar
