// The server's address (which Main takes from the -a option) and what the command line
// does not choose: the pace of the run. The program uses the defaults; the tests make
// every pause short.
//
// Thread safety: a plain value, read-only once the run has started.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace veskar::swarmer {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

struct Settings {
  // The server: by default one on this machine with its default port.
  std::string host = "127.0.0.1";
  std::string port = "4001";

  // One minute of the -t option.
  std::chrono::nanoseconds minute = 60s;
  // The unit of a bot's pace. A bot's base speed is 15 to 20 ticks, and it pauses its
  // base speed minus 5 ticks plus 0 to 10 ticks after each command: 1.0 s to 2.5 s, like
  // someone typing.
  std::chrono::nanoseconds tick = 100ms;
  // Commands a bot sends before it leaves and starts again: min_steps plus a random
  // number below extra_steps.
  int64_t min_steps = 500;
  int64_t extra_steps = 2500;

  // Launching: the pause after each bot, and the longer pause after each batch of bots
  // so that the server is not flooded with logins.
  std::chrono::nanoseconds launch_gap = 5ms;
  int64_t launch_batch = 2048;
  std::chrono::nanoseconds batch_pause = 10s;

  // Connecting and talking: the time-out of a connection attempt, the deadline of each
  // write and of each expected reply.
  std::chrono::nanoseconds connect_timeout = 60s;
  std::chrono::nanoseconds io_deadline = 60s;

  // Retrying: the extra pause after a failed connection or login, the pause before each
  // reconnection, and how long a leaving bot waits before it closes the connection.
  std::chrono::nanoseconds retry_pause = 20s;
  std::chrono::nanoseconds reconnect_pause = 10s;
  std::chrono::nanoseconds quit_linger = 1s;

  // The seed of the generator; none: the current time in nanoseconds.
  std::optional<uint64_t> seed;
};

}  // namespace veskar::swarmer
