// Reading and writing a zone-like record jar of about 10 MB, and the line splitter
// against the regular expression it stands for.
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ordering/ordering.h"
#include "recordjar/internal/split_line.h"
#include "recordjar/recordjar.h"

namespace veskar::recordjar {
namespace {

// Locations, items and mobiles as a zone file holds them, with comments, continuation
// lines, string lists and free-text descriptions.
std::string ZoneJar(size_t bytes) {
  std::string out = "// A generated zone.\nRef: ZINFO\nZone: Generated\nAuthor: Bench\n%%\n";
  for (int i = 0; out.size() < bytes; ++i) {
    std::string n = std::to_string(i);
    out += "// Location " + n + "\n";
    out += "      Ref: L" + n + "\n";
    out += "     Name: A winding passage number " + n + "\n";
    out += "    Alias: PASSAGE TUNNEL L" + n + "\n";
    out += "    Exits: N→L" + std::to_string(i + 1) + " S→L" + std::to_string(i ? i - 1 : 0) +
           " E→L" + n + "E W→L" + n + "W\n";
    out += "   Action: AFTER→1m JITTER→30s\n";
    out += " OnAction: A cold draught blows through the passage.\n";
    out += "         : Water drips somewhere in the darkness.\n";
    out += "         : You hear a distant rumble.\n";
    out += "Inventory: O" + n + "A O" + n + "B\n";
    out += "\n";
    out += "The passage twists and turns here, its walls slick with moisture and its\n";
    out += "floor uneven. Faint light filters down from cracks high above, and the air\n";
    out += "smells of damp earth and old stone.\n";
    out += "\n";
    out += "  A narrow ledge runs along the eastern wall.\n";
    out += "%%\n";
    for (char c : {'A', 'B'}) {
      out += "       Ref: O" + n + c + "\n";
      out += "      Name: a small brass lantern\n";
      out += "     Alias: LANTERN BRASS\n";
      out += "  Location: L" + n + "\n";
      out += "   Cleanup: AFTER→10m JITTER→5m\n";
      out += "     Reset: AFTER→15m JITTER→0s SPAWN\n";
      out += "Description: A small brass lantern, dented and scratched from long use,\n";
      out += "           with a little oil still sloshing about inside it.\n";
      out += "%%\n";
    }
  }
  return out;
}

const std::string& Zone() {
  static const std::string zone = ZoneJar(10 << 20);
  return zone;
}

void BM_Read(benchmark::State& state) {
  const std::string& zone = Zone();
  for (auto _ : state) {
    std::istringstream in(zone);
    Jar jar = Read(in, "description");
    benchmark::DoNotOptimize(jar);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * zone.size()));
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
  std::istringstream in(Zone());
  Jar jar = Read(in, "description");
  size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    jar.Write(out, "description", ordering::Attributes);
    bytes = out.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  std::istringstream in(Zone().substr(0, 1 << 20));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void BM_SplitLineScanner(benchmark::State& state) {
  std::vector<std::string> lines = Lines();
  size_t bytes = 0;
  for (const auto& l : lines) bytes += l.size() + 1;
  for (auto _ : state) {
    for (const auto& l : lines) benchmark::DoNotOptimize(internal::SplitLine(l));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SplitLineScanner)->Unit(benchmark::kMillisecond);

void BM_SplitLinePattern(benchmark::State& state) {
  std::vector<std::string> lines = Lines();
  size_t bytes = 0;
  for (const auto& l : lines) bytes += l.size() + 1;
  for (auto _ : state) {
    internal::SplitResult r;
    for (const auto& l : lines) benchmark::DoNotOptimize(internal::SplitLineByPattern(l, &r));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SplitLinePattern)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veskar::recordjar
