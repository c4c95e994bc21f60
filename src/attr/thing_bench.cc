// Attribute lookup on a thing of eight attributes: a hit, a miss, and the ordered walk
// for comparison. The allocs counter must read 0 for FindAttr.
//
// The global operator new is replaced to count allocations; GCC then warns about the
// malloc/free pairs it sees in inlined library code, which match here by design.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "attr/fake_kinds_test.h"
#include "attr/inventory.h"
#include "attr/locate.h"
#include "attr/thing.h"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

void* operator new(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace veskar::attr {
namespace {

using namespace testing;

std::vector<std::string> hook_calls;

has::ThingPtr EightAttributes() {
  return NewThing(Named("a ball"), std::make_unique<FakeDescription>("Round."),
                  std::make_unique<FakeAlias>(std::vector<std::string>{"BALL"}),
                  std::make_unique<FakeNarrative>(), std::make_unique<FakeReset>(false),
                  std::make_unique<FakeHook>("hook", &hook_calls), NewInventory(),
                  NewLocate(nullptr));
}

template <class I>
void FindAttrBench(benchmark::State& state) {
  has::ThingPtr t = EightAttributes();
  const has::Thing& thing = *t;
  uint64_t before = allocations.load();
  for (auto _ : state) {
    I& a = thing.FindAttr<I>();
    benchmark::DoNotOptimize(a.Found());
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

// The last attribute added: the slot table makes its position irrelevant.
void BM_FindAttrHit(benchmark::State& state) { FindAttrBench<has::Locate>(state); }
BENCHMARK(BM_FindAttrHit);

// A kind the thing lacks: the absent value.
void BM_FindAttrMiss(benchmark::State& state) { FindAttrBench<has::Door>(state); }
BENCHMARK(BM_FindAttrMiss);

// The ordered walk under the thing's lock, which builds a list.
void BM_FindAttrs(benchmark::State& state) {
  has::ThingPtr t = EightAttributes();
  for (auto _ : state) benchmark::DoNotOptimize(t->FindAttrs<has::Locate>());
}
BENCHMARK(BM_FindAttrs);

}  // namespace
}  // namespace veskar::attr
