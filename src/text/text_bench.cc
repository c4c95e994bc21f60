// Speed of the text routines that run on every message: Fold above all.

#include <string>

#include <benchmark/benchmark.h>

#include "text/text.h"

namespace veskar::text {
namespace {

// A typical delivery: a coloured location title, a description paragraph, the exits,
// a line of what is here and the prompt, about 600 bytes.
std::string TypicalMessage() {
  std::string m;
  m += "\x1b[36m[ The Crossroads ]\x1b[0m\n";
  m += "You are standing at a crossroads where four ancient roads meet. To the north a "
       "dusty track climbs toward the hills, while to the south the road runs down to the "
       "river and the old stone bridge. East lies the market town with its noisy square "
       "and crooked houses; west the forest begins, dark and quiet under the tall pines. "
       "A weathered signpost leans at an angle beside a low wall of mossy stones, and a "
       "small shrine stands half hidden by brambles.\n";
  m += "\x1b[36mYou can see exits: north, south, east and west\x1b[0m\n";
  m += "\x1b[33mYou can see here a small brass key, a curious wooden box and a rusty "
       "sword.\x1b[0m\n";
  m += "Someone is here.\n";
  m += "\x1b[35m>\x1b[0m";
  while (m.size() < 600) m += " and more";
  return m;
}

void BM_Fold(benchmark::State& state) {
  const std::string in = TypicalMessage();
  for (auto _ : state) {
    std::string out = Fold(in, 80);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.SetLabel(std::to_string(in.size()) + " bytes");
}
BENCHMARK(BM_Fold);

// The same message when it fits: only line ends and trailing space change.
void BM_FoldShortPath(benchmark::State& state) {
  const std::string in = TypicalMessage();
  for (auto _ : state) {
    std::string out = Fold(in, 4096);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_FoldShortPath);

// Text in a script that needs UTF-8 decoding for every character.
void BM_FoldUnicode(benchmark::State& state) {
  std::string in;
  while (in.size() < 600) in += "Ελληνικά κείμενα με τόνους και άλλα σημάδια ";
  for (auto _ : state) {
    std::string out = Fold(in, 80);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_FoldUnicode);

void BM_Colorize(benchmark::State& state) {
  const std::string in = "[CYAN]The Crossroads[RESET] [YELLOW]a key, a box and a sword.[RESET]";
  for (auto _ : state) {
    std::string out = Colorize(in);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Colorize);

void BM_DictionaryContains(benchmark::State& state) {
  Dictionary stop{"A", "AN", "THE", "AT", "TO", "FROM", "WITH", "IN", "ON", "INTO"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(stop.Contains("THE"));
    benchmark::DoNotOptimize(stop.Contains("BALL"));
  }
}
BENCHMARK(BM_DictionaryContains);

}  // namespace
}  // namespace veskar::text
