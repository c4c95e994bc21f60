// A small world for the tests of the movement and communication commands: locations
// in a row, joined west to east, and players whose output is recorded.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/alias.h"
#include "attr/directions.h"
#include "attr/exits.h"
#include "attr/init.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "cmd/cmd_test_world.h"
#include "has/thing.h"

namespace veskar::cmd::testing {

using test_world::kPrompt;
// A connection's writer that keeps every write.
using Recorder = test_world::WriteRecorder;

// What a player is sent for one delivery: the block and the prompt. Yellow, green
// and red blocks start with their colour; the actor's first message has no line feed.
inline std::string Block(std::string_view block) {
  return std::string(block) + std::string(kPrompt);
}
inline std::string Actor(std::string_view colour, std::string_view text) {
  return Block(std::string(colour) + std::string(text) + "\n");
}
inline std::string Seen(std::string_view colour, std::string_view text) {
  return Block("\n" + std::string(colour) + std::string(text) + "\n");
}
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";

using test_world::Inv;

// Locations 0 .. n-1 in a row, each east of the one before, and players placed in
// them. The players leave the world when the fixture ends.
class World {
 public:
  explicit World(int n) {
    attr::Init();
    for (int i = 0; i < n; ++i) {
      rooms.push_back(attr::NewThing(attr::NewName("Room " + std::to_string(i)),
                                     attr::NewInventory(), attr::NewExits()));
      if (i > 0) has::FindExits(rooms[i - 1]).AutoLink(kEast, Inv(rooms[i]));
    }
  }
  ~World() {
    for (const Player& p : players) test_world::Leave(p.thing);
    for (const has::ThingPtr& r : rooms) r->Free();
  }

  struct Player {
    has::ThingPtr thing;
    std::shared_ptr<Recorder> out;
    std::vector<std::string> Take() const { return out->Take(); }
  };

  // A player named name (alias name upper-cased, and any further aliases) in room i.
  Player& AddPlayer(const std::string& name, int room, std::vector<std::string> aliases = {}) {
    auto out = std::make_shared<Recorder>();
    aliases.push_back(name);
    has::ThingPtr t = attr::NewThing(attr::NewName(name), attr::NewAlias(aliases),
                                     attr::NewInventory(), attr::NewPlayer(out));
    Put(t, room);
    players.push_back({t, out});
    return players.back();
  }
  // Places a thing, enabled, in room i.
  void Put(const has::ThingPtr& t, int room) {
    Inv(rooms[room])->Add(t);
    Inv(rooms[room])->Enable(t);
  }

  static constexpr uint8_t kEast = 2;
  std::vector<has::ThingPtr> rooms;
  std::deque<Player> players;  // stable references
};

}  // namespace veskar::cmd::testing
