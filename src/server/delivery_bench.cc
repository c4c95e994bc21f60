// One line to the five others in a room: the path every bystander's output takes,
// from the command's message buffer through each player and its ordered output to
// the client's queue, folded, and a transport that takes every byte at once. The
// socket's own cost is left out, so what is measured is the game's work per line.
//
// Besides time, each case reports allocations per delivered line ("allocs"): the
// copies of a line on its way are what they count. The cold case shows what the
// cache misses on the players' objects cost, which under load is most of it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "attr/health.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "comms/client.h"
#include "comms/front_end.h"
#include "comms/leases.h"
#include "frontend/ordered_output.h"
#include "has/player.h"
#include "message/buffer.h"
#include "runtime/runtime.h"
#include "stats/memory.h"

namespace veskar {
namespace {

using comms::error_code;

// Takes everything written at once; reads wait until cancelled.
class NullTransport final : public comms::Transport {
 public:
  explicit NullTransport(asio::io_context& io) : wait_(io) {}

  std::string PeerAddress() const override { return "127.0.0.1:40000"; }
  std::string LocalAddress() const override { return "127.0.0.1:4001"; }
  asio::awaitable<std::tuple<error_code, size_t>> ReadSome(asio::mutable_buffer) override {
    wait_.expires_at(asio::steady_timer::time_point::max());
    co_await wait_.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return std::tuple(error_code(asio::error::operation_aborted), size_t{0});
  }
  size_t WriteNow(std::span<const asio::const_buffer> bufs, error_code*) override {
    size_t n = 0;
    for (const auto& b : bufs) n += b.size();
    return n;
  }
  bool WritesFromAnyThread() const override { return true; }
  void AsyncWrite(std::vector<asio::const_buffer> bufs,
                  std::function<void(error_code, size_t)> done) override {
    size_t n = 0;
    for (const auto& b : bufs) n += b.size();
    asio::post(wait_.get_executor(), [done = std::move(done), n] { done({}, n); });
  }
  void Cancel() override { wait_.cancel(); }
  void DiscardInput() override {}
  void ShutdownSend() override {}
  error_code Close() override { return {}; }

 private:
  asio::steady_timer wait_;
};

// A front end that only hands its output to the bench.
class Capture final : public comms::FrontEnd {
 public:
  bool Parse(std::string&) override { return true; }
  void Close() override {}
};

std::mutex outputs_mu;
std::vector<std::shared_ptr<has::Writer>> outputs;  // Guarded by outputs_mu.

uint64_t Allocations() {
  return stats::internal::alloc_counter ? stats::internal::alloc_counter().allocs : 0;
}

// Connected players on one loop in rooms of five, as the bystanders of commands run
// elsewhere. There are as many players as a busy server has (kRooms rooms), so that
// a room's objects, visited in turn with the others, are no longer in the caches.
struct World {
  static constexpr int kOthers = 5;
  static constexpr int kRooms = 1000;
  std::vector<has::ThingPtr> things;
  std::vector<std::vector<has::Player*>> rooms;

  World() {
    constexpr int kPlayers = kOthers * kRooms;
    message::Init();
    comms::InitLeases(kPlayers);
    comms::SetFrontEndFactory([](log::Conn, std::shared_ptr<has::Writer> output) {
      std::lock_guard lock(outputs_mu);
      outputs.push_back(std::move(output));
      return std::make_unique<Capture>();
    });
    runtime::StartPool(1);
    runtime::Loop& loop = *runtime::Loops()[0];
    for (int i = 0; i < kPlayers; ++i) {
      comms::Client::Start(loop, std::make_unique<NullTransport>(loop.Context()),
                           static_cast<uint64_t>(i));
    }
    for (;;) {
      {
        std::lock_guard lock(outputs_mu);
        if (outputs.size() == kPlayers) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rooms.resize(kRooms);
    for (size_t i = 0; i < outputs.size(); ++i) {
      auto ordered = std::make_shared<frontend::OrderedOutput>(outputs[i]);
      keep.push_back(ordered);
      things.push_back(attr::NewThing(attr::NewHealth(27, 30, 1, std::chrono::seconds(10)),
                                      attr::NewPlayer(ordered)));
      has::Player& p = has::FindPlayer(things.back());
      p.SetPromptStyle(has::StyleShort);
      rooms[i % kRooms].push_back(&p);  // neighbours in memory are in different rooms
    }
  }

  std::vector<std::shared_ptr<frontend::OrderedOutput>> keep;
};

World& TheWorld() {
  static World* world = new World();  // the loop and its clients live to the end
  return *world;
}

// Delivers one line to the room's players for each iteration; next gives the room.
template <class Next>
void Deliver(benchmark::State& state, Next next) {
  World& world = TheWorld();
  message::BufferPtr buffer = message::AcquireBuffer();
  const uint64_t before = Allocations();
  for (auto _ : state) {
    // As a command's reader: its bystanders are written from here when it ends.
    comms::LineScope scope;
    buffer->Send("Alice says: hello there, is anyone about this evening?");
    buffer->DeliverEach(world.rooms[next()]);
  }
  const uint64_t allocs = Allocations() - before;
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(allocs) / static_cast<double>(state.iterations() * World::kOthers));
  state.SetItemsProcessed(state.iterations() * World::kOthers);
  message::ReleaseBuffer(std::move(buffer));
}

// The same room every time: everything it touches stays in the caches.
void BM_LineToFiveBystanders(benchmark::State& state) {
  Deliver(state, [] { return size_t{0}; });
}
BENCHMARK(BM_LineToFiveBystanders);

// Each time another room, in a shuffled order: a room is visited again only after
// all the others, as the rooms of a busy server are, so its players' objects must
// come from memory. The difference from the case above is what the cache misses of
// a delivery cost.
void BM_LineToFiveBystandersCold(benchmark::State& state) {
  std::vector<size_t> order(World::kRooms);
  std::iota(order.begin(), order.end(), size_t{0});
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  size_t i = 0;
  Deliver(state, [&] { return order[i++ % order.size()]; });
}
BENCHMARK(BM_LineToFiveBystandersCold);

}  // namespace
}  // namespace veskar
