// The tally of a run: what the bots did, counted as they go, and its summary for the
// log at the end of the run.
//
// Thread safety: none; the bots and the main task all run on one single-threaded
// io_context.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace veskar::swarmer {

struct Tally {
  int64_t bots = 0;           // bots launched
  int64_t logins = 0;         // login scripts that reached the game's door
  int64_t failed_logins = 0;  // connections or login scripts that failed
  int64_t commands = 0;       // commands of the runs sent (not QUIT and 0)
  int64_t send_errors = 0;    // commands of the runs that could not be sent
  int64_t reconnections = 0;  // connection attempts after a bot's first
  // For each login that succeeded, the time from the password sent to the welcome read.
  std::vector<std::chrono::nanoseconds> login_round_trips;

  // The summary, one line each: bots; logins that succeeded and failed; commands sent
  // and send errors; reconnections; the login round trip as p50, p90, p99 (nearest
  // rank) and max, or "none" when no login succeeded.
  std::vector<std::string> Summary() const;
};

// d in milliseconds with three decimals, for example "12.345ms".
std::string Milliseconds(std::chrono::nanoseconds d);

}  // namespace veskar::swarmer
