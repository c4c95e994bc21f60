// The per-line input filter and the per-connection quota check.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "comms/clean.h"
#include "comms/quota.h"

namespace veskar::comms {
namespace {

using namespace std::chrono_literals;

void BM_CleanTypedLine(benchmark::State& state) {
  const std::string typed = "say hello there, how are you all doing today?\r\n";
  std::vector<char> buf(typed.size());
  for (auto _ : state) {
    // Refilled on each pass so that every call starts from the same raw bytes; the copy counts in
    // the measured time.
    buf.assign(typed.begin(), typed.end());
    benchmark::DoNotOptimize(Clean(buf));
  }
  state.SetBytesProcessed(state.iterations() * typed.size());
}
BENCHMARK(BM_CleanTypedLine);

void BM_CleanFullBufferUtf8(benchmark::State& state) {
  // Each append adds 11 bytes with a two-byte letter, a combining accent and a backspace, so the
  // loop ends after 46 copies, at 506 bytes.
  std::string typed;
  while (typed.size() < 500) typed += "caf\xc3\xa9 e\xcc\x81\b ";
  std::vector<char> buf(typed.size());
  for (auto _ : state) {
    buf.assign(typed.begin(), typed.end());
    benchmark::DoNotOptimize(Clean(buf));
  }
  state.SetBytesProcessed(state.iterations() * typed.size());
}
BENCHMARK(BM_CleanFullBufferUtf8);

// Connections from many addresses, one per microsecond of a fake clock.
void BM_QuotaExceeded(benchmark::State& state) {
  int64_t now = 0;
  config::QuotaSettings s;
  s.Window = 60s;
  Quota q([&now] { return now; }, s);
  std::vector<std::string> ips;
  // Splitting i into two octets keeps the addresses distinct: 9999 gives 39 and 15.
  for (int i = 0; i < 10000; ++i)
    ips.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
  size_t i = 0;
  for (auto _ : state) {
    // At 1000 ns a call, the 10000 addresses come round every 10 ms, so each returns about 6000
    // times within the 60 s window.
    now += 1000;
    benchmark::DoNotOptimize(q.Exceeded(ips[i++ % ips.size()]));
  }
}
BENCHMARK(BM_QuotaExceeded);

}  // namespace
}  // namespace veskar::comms
