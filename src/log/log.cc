// The shared logger: formats each line completely, then writes it under one lock.

#include "log/log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

namespace veskar::log {

namespace {

std::atomic<bool> long_format{true};

// Guards sink and clock, and serialises whole lines on their way out.
std::mutex mu;
Sink sink;    // Guarded by mu; null means standard error.
Clock clock;  // Guarded by mu; null means the system clock.

// The last element of a source file name: "src/log/log.cc" gives "log.cc".
std::string_view BaseName(std::string_view file) {
  size_t slash = file.find_last_of('/');
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

// Appends "YYYY/MM/DD HH:MM:SS" (and ".uuuuuu" when micros) in UTC.
void AppendTime(std::string& out, std::chrono::system_clock::time_point now, bool micros) {
  using namespace std::chrono;
  auto us = floor<microseconds>(now);
  auto day = floor<days>(us);
  year_month_day ymd{day};
  hh_mm_ss hms{us - day};
  fmt::format_to(std::back_inserter(out), "{:04}/{:02}/{:02} {:02}:{:02}:{:02}",
                 static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count(),
                 hms.seconds().count());
  if (micros) {
    fmt::format_to(std::back_inserter(out), ".{:06}", hms.subseconds().count());
  }
}

// Writes all of data to standard error; a line is never split by another writer
// because the caller holds mu.
void WriteStderr(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(STDERR_FILENO, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // Nowhere left to report a failing log.
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void Write(std::string_view file, int line, std::string_view message) {
  bool long_lines = long_format.load(std::memory_order_relaxed);
  std::lock_guard lock(mu);
  auto now = clock ? clock() : std::chrono::system_clock::now();
  std::string out;
  out.reserve(message.size() + 64);
  AppendTime(out, now, long_lines);
  out += ' ';
  if (long_lines) {
    fmt::format_to(std::back_inserter(out), "{}:{}: ", BaseName(file), line);
  }
  out += message;
  if (out.back() != '\n') out += '\n';
  if (sink) {
    sink(out);
  } else {
    WriteStderr(out);
  }
}

void SetLongFormat(bool long_lines) { long_format.store(long_lines, std::memory_order_relaxed); }

bool LongFormat() { return long_format.load(std::memory_order_relaxed); }

void SetSink(Sink s) {
  std::lock_guard lock(mu);
  sink = std::move(s);
}

void SetClock(Clock c) {
  std::lock_guard lock(mu);
  clock = std::move(c);
}

void Conn::Write(std::string_view file, int line, std::string_view message) const {
  log::Write(file, line, fmt::format("[{}] {}", seq_, message));
}

}  // namespace veskar::log
