// Tests of /metrics: the exposition carries every figure, follows the counters, and
// passes Prometheus's own checker; a loop that runs late shows its lag.
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include "web/counters.h"
#include "web/metrics.h"

namespace veskar::web {
namespace {

// The value of the sample line that starts with series ("name" or "name{labels}").
double Value(const std::string& text, const std::string& series) {
  const size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  return std::stod(text.substr(at + series.size() + 2));
}

TEST(Metrics, ReportEveryFigure) {
  SetLiveSource([] { return LiveFigures{3, 5, 1024}; });
  const std::string before = MetricsText();
  counters::Add(counters::commands, uint64_t{2});
  counters::Add(counters::refused_origin);
  counters::Add(counters::failed_saves);
  const std::string text = MetricsText();
  struct Case {
    std::string series;
    double at_least;
  } cases[] = {
      {"veskar_players", 3},
      {"veskar_leases_in_use", 5},
      {"veskar_leases_limit", 1024},
      {"veskar_connections{kind=\"telnet\"}", 0},
      {"veskar_connections{kind=\"web\"}", 0},
      {"veskar_refusals_total{reason=\"quota\"}", 0},
      {"veskar_refusals_total{reason=\"full\"}", 0},
      {"veskar_refusals_total{reason=\"origin\"}", 1},
      {"veskar_commands_total", 2},
      {"veskar_received_bytes_total", 0},
      {"veskar_sent_bytes_total", 0},
      {"veskar_saves_total", 0},
      {"veskar_failed_saves_total", 1},
      {"process_resident_memory_bytes", 1 << 20},
      {"process_open_fds", 3},
      {"process_start_time_seconds", 1.6e9},
      {"veskar_uptime_seconds", 0},
  };
  for (const Case& c : cases) EXPECT_GE(Value(text, c.series), c.at_least) << c.series;
  EXPECT_EQ(Value(text, "veskar_commands_total") - Value(before, "veskar_commands_total"), 2);
  EXPECT_EQ(Value(text, "veskar_refusals_total{reason=\"origin\"}") -
                Value(before, "veskar_refusals_total{reason=\"origin\"}"),
            1);
  EXPECT_NE(text.find("# TYPE veskar_commands_total counter"), std::string::npos);
  EXPECT_NE(text.find("# TYPE veskar_players gauge"), std::string::npos);
  SetLiveSource(nullptr);
}

TEST(Metrics, PassPromtool) {
#ifndef VESKAR_PROMTOOL
  GTEST_SKIP() << "promtool is not installed";
#else
  const std::string path = ::testing::TempDir() + "veskar_metrics.txt";
  std::ofstream(path) << MetricsText();
  const std::string command = std::string(VESKAR_PROMTOOL) + " check metrics < " + path + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "") << "promtool has remarks";
  std::remove(path.c_str());
#endif
}

TEST(Metrics, ALateLoopShowsItsLag) {
  static boost::asio::io_context io;  // the probe outlives the test
  StartLoopLagProbes({&io});
  io.poll();  // arms the probe's timer
  // Nothing runs the loop until well after the timer is due.
  std::this_thread::sleep_for(kProbeInterval + std::chrono::milliseconds(300));
  io.run_one();
  const std::vector<double> lags = LoopLags();
  ASSERT_FALSE(lags.empty());
  EXPECT_GE(lags.back(), 0.3);
  const std::string text = MetricsText();
  const std::string series =
      "veskar_loop_lag_seconds{loop=\"" + std::to_string(lags.size() - 1) + "\"}";
  EXPECT_GE(Value(text, series), 0.3) << text;
}

// A striped total counts every add from every thread, whichever stripe it went to.
TEST(Metrics, StripedTotalSumsEveryThreadsAdds) {
  counters::Striped total;
  std::vector<std::thread> threads;
  for (int t = 0; t < 40; ++t) {  // more threads than stripes, so some share one
    threads.emplace_back([&total] {
      for (int i = 0; i < 1000; ++i) counters::Add(total, uint64_t{3});
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(total.load(std::memory_order_relaxed), uint64_t{40 * 1000 * 3});
}

}  // namespace
}  // namespace veskar::web
