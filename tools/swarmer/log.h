// The log of swarmer: whole lines, each preceded by the local date and time to the
// second ("2024/05/01 13:45:07 Running...").
//
// Thread safety: Print may be called from any thread; each line is written whole.
#pragma once

#include <iosfwd>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace veskar::swarmer {

class Log {
 public:
  // Writes to out, which must outlive the log (standard error in the program).
  explicit Log(std::ostream& out) : out_(out) {}

  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Writes one line: the time stamp, the formatted message and a line feed (only one,
  // also when the message already ends in a line feed).
  template <class... Args>
  void Print(fmt::format_string<Args...> format, Args&&... args) {
    Line(fmt::format(format, std::forward<Args>(args)...));
  }

  // Writes message as one line, as Print does.
  void Line(std::string_view message);

 private:
  std::mutex mu_;      // keeps the lines of different callers whole
  std::ostream& out_;  // guarded by mu_
};

}  // namespace veskar::swarmer
