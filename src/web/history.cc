#include "web/history.h"

#include <fmt/format.h>

#include "web/counters.h"
#include "web/metrics.h"

namespace veskar::web {

void History::Add(const StatusPoint& point) {
  std::lock_guard lock(mu_);
  if (!points_.empty() && point.unix_ms < points_.back().unix_ms) return;
  points_.push_back(point);
  const int64_t oldest = point.unix_ms - kSpan.count();
  while (!points_.empty() && (points_.front().unix_ms < oldest || points_.size() > kMaxPoints)) {
    points_.pop_front();
  }
}

std::vector<StatusPoint> History::Recent(int64_t now_ms) const {
  std::lock_guard lock(mu_);
  std::vector<StatusPoint> out;
  for (const StatusPoint& p : points_) {
    if (p.unix_ms >= now_ms - kSpan.count()) out.push_back(p);
  }
  return out;
}

std::string History::Json(int64_t now_ms, double uptime_s) const {
  const std::vector<StatusPoint> points = Recent(now_ms);
  std::string out = fmt::format(R"({{"version":{},"now":{},"span":{},"uptime":{:.0f},"samples":[)",
                                kJsonVersion, now_ms, kSpan.count(), uptime_s);
  out.reserve(out.size() + points.size() * 160);
  for (size_t i = 0; i < points.size(); ++i) {
    const StatusPoint& p = points[i];
    fmt::format_to(std::back_inserter(out),
                   R"({}{{"t":{},"players":{},"inuse":{},"allocs":{},"tasks":{},"resident":{},)"
                   R"("fds":{},"commands":{},"telnet":{},"web":{}}})",
                   i == 0 ? "" : ",", p.unix_ms, p.players, p.inuse, p.allocs, p.tasks, p.resident,
                   p.fds, p.commands, p.telnet, p.web);
  }
  out += "]}";
  return out;
}

History& StatusHistory() {
  static History* history = new History();  // never destroyed: used until exit
  return *history;
}

void RecordSample(int64_t players, uint64_t inuse, uint64_t allocs, int64_t tasks) {
  const ProcessFigures process = ReadProcess();
  StatusHistory().Add(StatusPoint{NowMs(), players, inuse, allocs, tasks, process.resident_bytes,
                                  process.open_fds,
                                  counters::commands.load(std::memory_order_relaxed),
                                  counters::telnet_connections.load(std::memory_order_relaxed),
                                  counters::web_connections.load(std::memory_order_relaxed)});
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace veskar::web
