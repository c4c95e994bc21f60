// CHAT and EMOTE: the bytes each player receives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "attr/kindle.h"
#include "attr/name.h"
#include "attr/thing.h"
#include "cmd/cmd.h"
#include "cmd/move_world_test.h"
#include "config/config.h"
#include "stats/players.h"

namespace veskar::cmd {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

constexpr std::string_view kCyan = "\x1b[36m";

// Three rooms in a row: ann and bob in room 0, cat one move away and dan two, all in
// the game.
class ChatTest : public ::testing::Test {
 protected:
  ChatTest() {
    for (World::Player* p : players_) stats::Add(p->thing);
  }
  ~ChatTest() override {
    for (World::Player* p : players_) stats::Remove(p->thing);
  }

  World w_{3};
  World::Player& ann_ = w_.AddPlayer("ann", 0);
  World::Player& bob_ = w_.AddPlayer("bob", 0);
  World::Player& cat_ = w_.AddPlayer("cat", 1);
  World::Player& dan_ = w_.AddPlayer("dan", 2);
  std::vector<World::Player*> players_ = {&ann_, &bob_, &cat_, &dan_};
};

// Each line in turn, by one player: what the actor gets and what each other player
// gets (empty for nothing). The cases run in order, so a CHAT OFF holds for the
// lines after it.
TEST_F(ChatTest, Replies) {
  struct Case {
    int actor;  // index into players_
    const char* line;
    std::string actor_gets;
    std::vector<std::string> others_get;  // ann, bob, cat, dan, the actor skipped
  };
  const std::string none;
  const std::string hello = Seen(kCyan, "Ann chats: Hello all");
  const Case cases[] = {
      {0,
       "emote waves cheerfully",
       Actor(kYellow, "Ann waves cheerfully."),
       {Seen(kYellow, "Ann waves cheerfully."), none, none}},
      {1, ": grins!", Actor(kYellow, "Bob grins!"), {Seen(kYellow, "Bob grins!"), none, none}},
      {0, "emote", Actor(kYellow, "What did you want to act out?"), {none, none, none}},
      {0,
       "emote 's eyes narrow",
       Actor(kYellow, "Ann's eyes narrow."),
       {Seen(kYellow, "Ann's eyes narrow."), none, none}},
      {0, "chat Hello all", Actor(kCyan, "You chat: Hello all"), {hello, hello, hello}},
      {2,
       "CHAT",
       Actor(kYellow, "What did you want to say on the chat channel?"),
       {none, none, none}},
      {3, "chat off", Actor(kGreen, "You stop listening to the chat channel."), {none, none, none}},
      {3,
       "chat OFF",
       Actor(kYellow, "You are not listening to the chat channel."),
       {none, none, none}},
      {3,
       "chat hi",
       Actor(kRed, "You are not listening to the chat channel. CHAT ON to listen."),
       {none, none, none}},
      {2,
       "chat off the Tor",
       Actor(kCyan, "You chat: off the Tor"),
       {Seen(kCyan, "Cat chats: off the Tor"), Seen(kCyan, "Cat chats: off the Tor"), none}},
      {3, "chat on", Actor(kGreen, "You listen to the chat channel again."), {none, none, none}},
      {3,
       "chat On",
       Actor(kYellow, "You are already listening to the chat channel."),
       {none, none, none}},
      {1,
       "chat back",
       Actor(kCyan, "You chat: back"),
       {Seen(kCyan, "Bob chats: back"), Seen(kCyan, "Bob chats: back"),
        Seen(kCyan, "Bob chats: back")}},
  };
  for (const Case& c : cases) {
    Parse(players_[c.actor]->thing, c.line);
    EXPECT_THAT(players_[c.actor]->Take(), ElementsAre(c.actor_gets)) << c.line;
    size_t k = 0;
    for (int i = 0; i < 4; ++i) {
      if (i == c.actor) continue;
      std::vector<std::string> got = players_[i]->Take();
      if (c.others_get[k].empty()) {
        EXPECT_THAT(got, IsEmpty()) << c.line << ": player " << i;
      } else {
        EXPECT_THAT(got, ElementsAre(c.others_get[k])) << c.line << ": player " << i;
      }
      ++k;
    }
  }
}

// Nobody in a crowd hears the channel or sees an emote; the actor still gets its
// own line, from a crowd too.
TEST_F(ChatTest, CrowdsHearNothing) {
  const int64_t crowd = config::Inventory.CrowdSize;
  config::Inventory.CrowdSize = 1;  // room 0, with two players, is crowded
  Parse(cat_.thing, "chat Over here");
  Parse(ann_.thing, "chat Coming");
  Parse(bob_.thing, "emote waves");
  config::Inventory.CrowdSize = crowd;
  EXPECT_THAT(cat_.Take(),
              ElementsAre(Actor(kCyan, "You chat: Over here"), Seen(kCyan, "Ann chats: Coming")));
  EXPECT_THAT(dan_.Take(),
              ElementsAre(Seen(kCyan, "Cat chats: Over here"), Seen(kCyan, "Ann chats: Coming")));
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kCyan, "You chat: Coming")));
  EXPECT_THAT(bob_.Take(), ElementsAre(Actor(kYellow, "Bob waves.")));
}

// The line of a kindled world reaches every player in the game, wherever they are
// and in a crowd too; a player cannot send it.
TEST_F(ChatTest, KindledWorldIsHeardEverywhere) {
  has::ThingPtr shard = attr::NewThing(
      attr::NewName("a shard"), attr::NewKindle({{"HIT", "It blazes."}}, "", "A bell tolls."));
  w_.Put(shard, 2);
  const int64_t crowd = config::Inventory.CrowdSize;
  config::Inventory.CrowdSize = 1;  // room 0 is crowded
  Script(shard, "$KINDLED");
  config::Inventory.CrowdSize = crowd;
  for (World::Player* p : players_) {
    EXPECT_THAT(p->Take(), ElementsAre(Seen(kYellow, "A bell tolls.")))
        << has::FindName(p->thing).Name("");
  }
  Parse(ann_.thing, "$KINDLED");
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kRed, "Ehh?")));
  EXPECT_THAT(bob_.Take(), IsEmpty());
  Inv(w_.rooms[2])->Remove(shard);
  shard->Free();
}

}  // namespace
}  // namespace veskar::cmd
