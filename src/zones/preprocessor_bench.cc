// Speed of the @ref preprocessor on a zone-sized jar: most values hold no reference,
// some hold one or two, as in a written zone file.

#include <string>

#include <benchmark/benchmark.h>

#include "log/log.h"
#include "recordjar/recordjar.h"
#include "zones/preprocessor.h"

namespace veskar::zones {
namespace {

recordjar::Jar MakeZone(int records) {
  recordjar::Jar jar;
  for (int i = 0; i < records; ++i) {
    std::string ref = "L" + std::to_string(i);
    recordjar::Record r;
    r["REF"] = ref;
    r["NAME"] = "Location number " + std::to_string(i);
    r["EXITS"] = "N→L" + std::to_string(i + 1) + " S→L" + std::to_string(i > 0 ? i - 1 : 0);
    r["DESCRIPTION"] = std::string(400, 'x') + (i % 4 == 0 ? " @L0" : "");
    r["VETOES"] = i % 8 == 0 ? "@L0 : GET→No." : "GET→No.";
    jar.push_back(std::move(r));
  }
  jar[0]["DESCRIPTION"] = "The first place.";
  jar[0]["VETOES"] = "DROP→Not here.";
  return jar;
}

void BM_PreProcessor(benchmark::State& state) {
  log::SetSink([](std::string_view) {});
  const recordjar::Jar zone = MakeZone(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    recordjar::Jar jar = zone;
    state.ResumeTiming();
    PreProcessor(jar);
    benchmark::DoNotOptimize(jar.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  log::SetSink(nullptr);
}
BENCHMARK(BM_PreProcessor)->Arg(100)->Arg(10000);

}  // namespace
}  // namespace veskar::zones
