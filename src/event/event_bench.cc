// The cost of pending events: 100,000 queued with random delays, half of them
// cancelled. Reports the heap bytes per pending event (glibc's mallinfo2), the time to
// queue one and to cancel one, and the threads of the process (the pool's, not one
// per event), and the cost of a throw with the hook that records its stack.
#include <malloc.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>

#include "runtime/asio.h"

#include "event/event.h"
#include "runtime/runtime.h"
#include "runtime/stacktrace.h"

namespace veskar::event {
namespace {

using namespace std::chrono_literals;

struct FakeThing {
  int id;
};

std::vector<has::ThingPtr> MakeThings(int n) {
  std::vector<has::ThingPtr> things;
  for (int i = 0; i < n; ++i) {
    auto fake = std::make_shared<FakeThing>(FakeThing{i});
    things.emplace_back(fake, reinterpret_cast<has::Thing*>(fake.get()));
  }
  return things;
}

int ProcessThreads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

void WaitIdle() {
  while (PendingCount() != 0) std::this_thread::sleep_for(1ms);
}

// Runs f on the calling thread, or on the first loop when on_loop (as commands and
// events queue and cancel), and waits for it.
template <class F>
void RunThere(bool on_loop, F f) {
  if (!on_loop) {
    f();
    return;
  }
  std::promise<void> done;
  asio::post(runtime::Loops()[0]->Context(), [&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

void Queue100kCancelHalf(benchmark::State& state, bool on_loop) {
  runtime::StartPool(4);
  constexpr int kEvents = 100'000;
  const std::vector<has::ThingPtr> things = MakeThings(1000);
  std::mt19937 rng(1);
  double bytes = 0, queue_ns = 0, cancel_ns = 0;
  int threads = 0;
  for (auto _ : state) {
    std::vector<Cancel> handles;
    handles.reserve(kEvents);
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;

    std::chrono::steady_clock::time_point t0, t1, t2, t3;
    RunThere(on_loop, [&] {
      t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kEvents; ++i) {
        // Realistic lines: "$ACTION " and an action text, or "$RESET " and a UID.
        handles.push_back(Queue(things[i % things.size()],
                                i % 2 ? "$ACTION The rat squeaks." : "$RESET #UID-2S9L",
                                std::chrono::seconds(100 + rng() % 3600), 10s)
                              .cancel);
      }
      t1 = std::chrono::steady_clock::now();
    });
    // Wait until every timer is armed (off the loops, arming is posted to them).
    std::this_thread::sleep_for(100ms);
    const std::size_t after = mallinfo2().uordblks;
    threads = ProcessThreads();

    RunThere(on_loop, [&] {
      t2 = std::chrono::steady_clock::now();
      for (int i = 0; i < kEvents; i += 2) handles[i].Close();
      t3 = std::chrono::steady_clock::now();
    });

    for (int i = 1; i < kEvents; i += 2) handles[i].Close();
    handles.clear();
    WaitIdle();

    bytes = static_cast<double>(after - before) / kEvents;
    queue_ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / kEvents;
    cancel_ns = std::chrono::duration<double, std::nano>(t3 - t2).count() / (kEvents / 2);
    state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
  }
  state.counters["bytes_per_pending"] = bytes;
  state.counters["ns_per_queue"] = queue_ns;
  state.counters["ns_per_cancel"] = cancel_ns;
  state.counters["threads"] = threads;
  runtime::StopPool();
}

// Queued and cancelled by a thread that runs no loop (the zone loader, a test).
void BM_Queue100kCancelHalf(benchmark::State& state) { Queue100kCancelHalf(state, false); }
BENCHMARK(BM_Queue100kCancelHalf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Queued and cancelled on a loop, as commands and events do.
void BM_Queue100kCancelHalfOnLoop(benchmark::State& state) { Queue100kCancelHalf(state, true); }
BENCHMARK(BM_Queue100kCancelHalfOnLoop)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The steady state of a busy world: queue an event and cancel it, the timer coming
// back from the cache each time.
void BM_QueueThenCancel(benchmark::State& state) {
  runtime::StartPool(4);
  const std::vector<has::ThingPtr> things = MakeThings(1);
  for (auto _ : state) {
    Queued q = Queue(things[0], "$CLEANUP #UID-2S9L", 60s, 0s);
    q.cancel.Close();
  }
  WaitIdle();
  runtime::StopPool();
}
BENCHMARK(BM_QueueThenCancel);

[[gnu::noinline]] void Throw(int depth) {
  if (depth == 0) throw std::runtime_error("bench");
  Throw(depth - 1);
  benchmark::ClobberMemory();
}

// A throw and its catch through ten frames, with the throw hook recording the stack;
// then the same with the trace looked up at the catch, as a panicking event does.
void BM_ThrowCatch(benchmark::State& state) {
  for (auto _ : state) {
    try {
      Throw(10);
    } catch (const std::exception& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
}
BENCHMARK(BM_ThrowCatch);

void BM_ThrowCatchWithTrace(benchmark::State& state) {
  for (auto _ : state) {
    try {
      Throw(10);
    } catch (const std::exception&) {
      benchmark::DoNotOptimize(runtime::ExceptionTrace());
    }
  }
}
BENCHMARK(BM_ThrowCatchWithTrace);

}  // namespace
}  // namespace veskar::event
