/*
 * Builds each stamped line before locking, so callers contend only for the write.
 */
#include "log.h"

#include <ctime>
#include <ostream>
#include <string>

namespace veskar::swarmer {

void Log::Line(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line += message;
  // The stamp keeps line non-empty, so back() is valid even for an empty message.
  if (line.back() != '\n') line.push_back('\n');
  std::lock_guard lock(mu_);
  out_ << line << std::flush;
}

}  // namespace veskar::swarmer
