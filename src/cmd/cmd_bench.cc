// The cost of the command pipeline for one typed line (split, lock, dispatch, deliver
// with the prompt), alone and with a retry for a second location, and of matching a
// phrase against a crowded room.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "attr/alias.h"
#include "attr/exits.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "cmd/cmd.h"
#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "has/writer.h"
#include "message/buffer.h"

namespace veskar::cmd {
namespace {

class NullWriter final : public has::Writer {
 public:
  size_t Write(std::string_view data) override { return data.size(); }
};

has::ThingPtr NewLocation() {
  return attr::NewThing(attr::NewName("Room"), attr::NewInventory(), attr::NewExits());
}

has::Inventory* Inv(const has::ThingPtr& t) { return &has::FindInventory(t); }

struct World {
  World() {
    message::Init();  // buffers come from the pool, as in the server
    player = attr::NewThing(attr::NewName("ann"), attr::NewInventory(), attr::NewPlayer(out));
    Inv(here)->Add(player);
    Inv(here)->Enable(player);
    watcher = attr::NewThing(attr::NewName("bob"), attr::NewInventory(), attr::NewPlayer(out));
    Inv(here)->Add(watcher);
    Inv(here)->Enable(watcher);
  }
  ~World() {
    for (const has::ThingPtr& t : {player, watcher}) {
      Inv(here)->Disable(t);
      Inv(here)->Remove(t);
    }
  }
  std::shared_ptr<NullWriter> out = std::make_shared<NullWriter>();
  has::ThingPtr here = NewLocation();
  has::ThingPtr there = NewLocation();
  has::ThingPtr player;
  has::ThingPtr watcher;
};

void BM_ParseOneLocation(benchmark::State& state) {
  World w;
  AddHandler(
      [](State& s) {
        s.Msg().Actor().SendGood("You wave.");
        s.Msg().Observer().SendInfo("ann waves.");
        s.SetOk();
      },
      {"BWAVE"});
  for (auto _ : state) Parse(w.player, "bwave at the crowd");
}
BENCHMARK(BM_ParseOneLocation);

void BM_ParseWithRetry(benchmark::State& state) {
  World w;
  has::Inventory* there = Inv(w.there);
  AddHandler(
      [there](State& s) {
        if (!s.CanLock(there)) {
          s.AddLock(there);
          return;
        }
        s.Msg().Actor().SendGood("You shout.");
        s.Msg().Observers(there).SendInfo("Someone shouts.");
        s.SetOk();
      },
      {"BSHOUT"});
  for (auto _ : state) Parse(w.player, "bshout hello");
}
BENCHMARK(BM_ParseWithRetry);

void BM_MatchCrowdedRoom(benchmark::State& state) {
  std::vector<has::ThingPtr> things;
  for (int i = 0; i < state.range(0); ++i) {
    things.push_back(attr::NewThing(attr::NewAlias({i % 2 ? "BALL" : "APPLE", "+RED"})));
  }
  std::vector<std::string> words = {"2ND", "RED", "BALL"};
  for (auto _ : state) benchmark::DoNotOptimize(Match(words, things));
}
BENCHMARK(BM_MatchCrowdedRoom)->Arg(10)->Arg(100);

}  // namespace
}  // namespace veskar::cmd
