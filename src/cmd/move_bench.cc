// The cost of the commands that lock more than one location: a step through an exit
// and back (two locations and a nested LOOK each way), and a shout from the middle of
// a five by five grid (every location within two moves, locked over three runs).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "attr/alias.h"
#include "attr/exits.h"
#include "attr/init.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "cmd/cmd.h"
#include "has/writer.h"
#include "message/buffer.h"

namespace veskar::cmd {
namespace {

class NullWriter final : public has::Writer {
 public:
  size_t Write(std::string_view data) override { return data.size(); }
};

has::Inventory* Inv(const has::ThingPtr& t) { return &has::FindInventory(t); }

// A grid of n x n locations joined north-south and east-west, with a player in each.
struct Grid {
  explicit Grid(int n) : n(n) {
    attr::Init();
    message::Init();
    for (int i = 0; i < n * n; ++i) {
      rooms.push_back(
          attr::NewThing(attr::NewName("Room"), attr::NewInventory(), attr::NewExits()));
      has::ThingPtr p =
          attr::NewThing(attr::NewName("p" + std::to_string(i)),
                         attr::NewAlias({"P" + std::to_string(i)}), attr::NewPlayer(out));
      Inv(rooms[i])->Add(p);
      Inv(rooms[i])->Enable(p);
      players.push_back(p);
    }
    constexpr uint8_t kEast = 2, kSouth = 4;
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        has::Exits& e = has::FindExits(rooms[r * n + c]);
        if (c + 1 < n) e.AutoLink(kEast, Inv(rooms[r * n + c + 1]));
        if (r + 1 < n) e.AutoLink(kSouth, Inv(rooms[(r + 1) * n + c]));
      }
    }
  }
  ~Grid() {
    for (const has::ThingPtr& p : players) {
      has::Inventory* where = has::FindLocate(p).Where();
      where->Disable(p);
      where->Remove(p);
    }
    for (const has::ThingPtr& r : rooms) r->Free();
  }
  const has::ThingPtr& Middle() const { return players[(n / 2) * n + n / 2]; }

  int n;
  std::shared_ptr<NullWriter> out = std::make_shared<NullWriter>();
  std::vector<has::ThingPtr> rooms;
  std::vector<has::ThingPtr> players;
};

void BM_StepEastAndBack(benchmark::State& state) {
  Grid g(5);
  const has::ThingPtr& p = g.Middle();
  for (auto _ : state) {
    Parse(p, "e");
    Parse(p, "w");
  }
}
BENCHMARK(BM_StepEastAndBack);

void BM_ShoutAcrossTwoMoves(benchmark::State& state) {
  Grid g(5);
  const has::ThingPtr& p = g.Middle();
  for (auto _ : state) Parse(p, "shout Is anybody there?");
}
BENCHMARK(BM_ShoutAcrossTwoMoves);

}  // namespace
}  // namespace veskar::cmd
