// Cost of loading a large world: ten zone files of 1,000 locations each (a grid
// with exits both ways and zone links between neighbouring zones) and 50,000 items,
// each placed by its Location field; every tenth item is a container that also
// receives a copy of another item. Reports the time of a whole Load and the memory
// the loaded world holds, and the process's peak resident size. Also the time of
// loading one location that holds boxes nested thousands deep.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "attr/init.h"
#include "attr/thing.h"
#include "config/config.h"
#include "log/log.h"
#include "zones/loader.h"

namespace veskar::zones {
namespace {

namespace fs = std::filesystem;

constexpr int kZones = 10;
constexpr int kSide = 40;  // a grid of 40 by 25 locations per zone
constexpr int kRows = 25;
constexpr int kItemsPerZone = 5000;

// Writes the world under a fresh data directory and returns that directory.
fs::path WriteWorld() {
  fs::path dir = fs::temp_directory_path() / fmt::format("veskar_loader_bench_{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir / "zones");
  for (int z = 0; z < kZones; ++z) {
    std::string out = fmt::format("Zone: Bench zone {}\nRef: Z{}\n%%\n", z, z);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kSide; ++c) {
        int n = r * kSide + c;
        out += fmt::format("Ref: L{}\nName: Room {} of zone {}\nExits:", n, n, z);
        if (r > 0) out += fmt::format(" N→L{}", n - kSide);
        if (r < kRows - 1) out += fmt::format(" S→L{}", n + kSide);
        if (c > 0) out += fmt::format(" W→L{}", n - 1);
        if (c < kSide - 1) out += fmt::format(" E→L{}", n + 1);
        // The east edge links to the west edge of the next zone, and back.
        if (c == kSide - 1 && z + 1 < kZones) {
          out += fmt::format("\nZoneLinks: E→Z{}:L{}", z + 1, r * kSide);
        }
        if (c == 0 && z > 0) out += fmt::format("\nZoneLinks: W→Z{}:L{}", z - 1, n + kSide - 1);
        if (n == 0 && z == 0) out += "\nStart:";
        out += fmt::format(
            "\n\nA plain room, number {}, with bare walls and a floor of swept boards.\n"
            "Nothing much happens here.\n%%\n",
            n);
      }
    }
    for (int i = 0; i < kItemsPerZone; ++i) {
      int where = i % (kSide * kRows);
      out += fmt::format("Ref: I{}\nName: a small thing {}\nAliases: THING +SMALL\nLocation: L{}\n",
                         i, i, where);
      if (i % 10 == 0 && i + 1 < kItemsPerZone) out += fmt::format("Inventory: I{}\n", i + 1);
      out += "\nA small thing of no importance.\n%%\n";
    }
    std::ofstream(dir / "zones" / fmt::format("z{:02}.vsk", z)) << out;
  }
  return dir;
}

// Bytes the allocator has handed out and not yet had back.
uint64_t InUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

void BM_LoadWorld(benchmark::State& state) {
  attr::Init();
  const fs::path dir = WriteWorld();
  std::string saved = config::Server.DataDir;
  config::Server.DataDir = dir.string();
  log::SetSink([](std::string_view) {});
  uint64_t things = 0, held = 0;
  for (auto _ : state) {
    uint64_t before = InUse();
    Load();
    state.PauseTiming();
    held = InUse() - before;
    things = attr::ThingCount();
    UnloadForTesting();
    state.ResumeTiming();
  }
  log::SetSink(nullptr);
  config::Server.DataDir = saved;
  fs::remove_all(dir);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["things"] = static_cast<double>(things);
  state.counters["world_MB"] = static_cast<double>(held) / (1 << 20);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_LoadWorld)->Unit(benchmark::kMillisecond)->Iterations(3);

// Writes one zone of a single location holding a box that holds a box, and so on,
// range(0) boxes deep, under a fresh data directory, and returns that directory.
// Each box names the next in its Inventory, or, with range(1) set, each box names
// the box it goes into in its Location.
fs::path WriteNestedBoxes(int depth, bool by_location) {
  fs::path dir = fs::temp_directory_path() / fmt::format("veskar_boxes_bench_{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir / "zones");
  std::string out = "Zone: Boxes\nRef: BOXES\n%%\nRef: L0\nExits:\nStart:\nInventory: B0\n%%\n";
  for (int i = 0; i < depth; ++i) {
    out += fmt::format("Ref: B{}\nName: box {}\n", i, i);
    if (by_location) {
      if (i > 0) out += fmt::format("Location: B{}\n", i - 1);
      out += "Inventory:\n";
    } else if (i + 1 < depth) {
      out += fmt::format("Inventory: B{}\n", i + 1);
    }
    out += "%%\n";
  }
  std::ofstream(dir / "zones" / "boxes.vsk") << out;
  return dir;
}

// Boxes inside boxes: the check that nothing is put into itself walks each box's
// contents, so it must visit each thing once, however deep.
void BM_LoadNestedBoxes(benchmark::State& state) {
  attr::Init();
  const fs::path dir = WriteNestedBoxes(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::string saved = config::Server.DataDir;
  config::Server.DataDir = dir.string();
  log::SetSink([](std::string_view) {});
  for (auto _ : state) {
    Load();
    state.PauseTiming();
    UnloadForTesting();
    state.ResumeTiming();
  }
  log::SetSink(nullptr);
  config::Server.DataDir = saved;
  fs::remove_all(dir);
}
BENCHMARK(BM_LoadNestedBoxes)
    ->ArgsProduct({{2000, 20000}, {0, 1}})
    ->ArgNames({"depth", "by_location"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace veskar::zones
