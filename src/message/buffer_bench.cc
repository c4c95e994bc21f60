// The cost of one command's worth of output: a buffer taken from the pool, three
// messages, one delivery and the buffer given back.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string_view>

#include "config/config.h"
#include "message/buffer.h"

namespace veskar::message {
namespace {

struct NullWriter {
  size_t Write(std::string_view data) {
    benchmark::DoNotOptimize(data.data());
    return data.size();
  }
};

void BM_AcquireSendDeliverRelease(benchmark::State& state) {
  static std::once_flag once;
  std::call_once(once, [] {
    config::Server.MaxPlayers = 1024;
    Init();
  });
  NullWriter w;
  for (auto _ : state) {
    BufferPtr b = AcquireBuffer();
    b->OmitLF(true);
    b->SendGood("You pick up the ball.");
    b->Send("It is a small red ball.");
    b->Append("It looks well used.");
    b->Deliver(w);
    ReleaseBuffer(std::move(b));
  }
}
BENCHMARK(BM_AcquireSendDeliverRelease)->ThreadRange(1, 8);

}  // namespace
}  // namespace veskar::message
