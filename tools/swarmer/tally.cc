#include "tally.h"

#include <algorithm>

#include <fmt/format.h>

namespace veskar::swarmer {

std::string Milliseconds(std::chrono::nanoseconds d) {
  return fmt::format("{:.3f}ms", std::chrono::duration<double, std::milli>(d).count());
}

std::vector<std::string> Tally::Summary() const {
  std::vector<std::string> lines = {
      fmt::format("Summary: {} bots", bots),
      fmt::format("Logins: {} succeeded, {} failed", logins, failed_logins),
      fmt::format("Commands: {} sent, {} send errors", commands, send_errors),
      fmt::format("Reconnections: {}", reconnections),
  };
  if (login_round_trips.empty()) {
    lines.push_back("Login round trip: none");
    return lines;
  }
  std::vector<std::chrono::nanoseconds> sorted = login_round_trips;
  std::sort(sorted.begin(), sorted.end());
  // Nearest rank: the smallest value with at least p percent of the values at or below.
  auto rank = [&sorted](int p) {
    size_t n = sorted.size();
    size_t r = (static_cast<size_t>(p) * n + 99) / 100;
    return sorted[std::max<size_t>(r, 1) - 1];
  };
  lines.push_back(fmt::format("Login round trip: p50 {}, p90 {}, p99 {}, max {}",
                              Milliseconds(rank(50)), Milliseconds(rank(90)),
                              Milliseconds(rank(99)), Milliseconds(sorted.back())));
  return lines;
}

}  // namespace veskar::swarmer
