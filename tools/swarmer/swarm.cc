#include "swarm.h"

#include <chrono>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "asio.h"

#include "bot.h"

namespace veskar::swarmer {

namespace {

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// Counts the bots' runners that have not ended and wakes the waiting main task when the
// last one ends.
class Group {
 public:
  explicit Group(asio::any_io_executor executor) : done_(executor) {
    done_.expires_at(asio::steady_timer::time_point::max());
  }

  void Add() { ++running_; }

  void Done() {
    if (--running_ == 0) done_.cancel();
  }

  // Waits until every runner added has ended.
  asio::awaitable<void> Wait() {
    // A cancel may come before the wait starts, so the count decides, not the wake-up.
    while (running_ > 0) co_await done_.async_wait(nothrow);
  }

 private:
  int64_t running_ = 0;
  asio::steady_timer done_;  // never expires; cancelled when the count reaches 0
};

// d times n, or the longest duration when that does not fit (a run of many minutes).
std::chrono::nanoseconds Times(std::chrono::nanoseconds d, int64_t n) {
  if (n <= 0 || d.count() <= 0) return std::chrono::nanoseconds::zero();
  if (d.count() > std::numeric_limits<int64_t>::max() / n) return std::chrono::nanoseconds::max();
  return d * n;
}

asio::awaitable<void> Sleep(asio::steady_timer& timer, std::chrono::nanoseconds d) {
  timer.expires_after(d);
  co_await timer.async_wait(nothrow);
}

}  // namespace

asio::awaitable<void> Swarm(Options opts, const Settings& settings, Log& log, Random& random) {
  // Numbers wrap around instead of overflowing, as an out-of-range bot number is the
  // user's choice (the values are not guarded).
  auto number = [&opts](int64_t x) {
    return static_cast<int64_t>(static_cast<uint64_t>(opts.offset) + static_cast<uint64_t>(x));
  };
  log.Print("Launching {} bots ({} - {}), for {} minutes", opts.bots, opts.offset,
            number(opts.bots - 1), opts.minutes);
  random.Seed(settings.seed
                  ? *settings.seed
                  : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()));

  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer sleep(executor);
  Group group(executor);
  Tally tally;
  std::vector<std::unique_ptr<Bot>> bots;
  for (int64_t x = 0; x < opts.bots; ++x) {
    bots.push_back(std::make_unique<Bot>(executor, number(x), settings, log, random, &tally));
    ++tally.bots;
    Bot* bot = bots.back().get();
    group.Add();
    // The bots outlive their runners: they are freed after the group has been waited for.
    asio::co_spawn(executor, bot->Runner(settings.host, settings.port),
                   [&group, &log, bot](std::exception_ptr e) {
                     if (e) {
                       try {
                         std::rethrow_exception(e);
                       } catch (const std::exception& ex) {
                         log.Print("[{}] Error: {}", bot->Id(), ex.what());
                       } catch (...) {
                         log.Print("[{}] Error: unknown exception", bot->Id());
                       }
                     }
                     group.Done();
                   });
    co_await Sleep(sleep, settings.launch_gap);
    if (settings.launch_batch > 0 && x % settings.launch_batch == settings.launch_batch - 1) {
      log.Print("Launched: {} bots...", x + 1);
      co_await Sleep(sleep, settings.batch_pause);
    }
  }

  log.Print("Running...");
  co_await Sleep(sleep, Times(settings.minute, opts.minutes));
  for (auto& bot : bots) bot->Quit();
  co_await group.Wait();
  for (const std::string& line : tally.Summary()) log.Line(line);
  log.Print("...finished run.");
}

int Main(std::span<const std::string> args, std::ostream& err, const Settings& settings) {
  Options opts;
  std::string error;
  if (auto status = flags::Report(ParseArgs(args, &opts, &error), error, err, kUsage)) {
    return *status;
  }
  Settings run = settings;
  run.host = opts.host;
  run.port = opts.port;
  Log log(err);
  Random random;
  asio::io_context io(1);
  int status = 0;
  asio::co_spawn(io, Swarm(opts, run, log, random), [&](std::exception_ptr e) {
    if (!e) return;
    status = 1;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      log.Print("Error: {}", ex.what());
    } catch (...) {
      log.Print("Error: unknown exception");
    }
  });
  io.run();
  return status;
}

}  // namespace veskar::swarmer
