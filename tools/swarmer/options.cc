#include "options.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "quote.h"

namespace veskar::swarmer {

const char kUsage[] =
    "Usage of swarmer:\n"
    "  -n int\n"
    "    \tnumber of bot to launch (default 10)\n"
    "  -o int\n"
    "    \tbot numbering offset\n"
    "  -t int\n"
    "    \tnumber of minutes to run for (default 1)\n";

namespace {

// Reads a whole decimal integer with an optional sign into *out. Returns an empty
// string on success, else why it is not one ("parse error" or "value out of range").
std::string ParseInt(std::string_view text, int64_t* out) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return "parse error";
  for (char c : digits) {
    if (c < '0' || c > '9') return "parse error";
  }
  // The magnitude is read unsigned so that the most negative value is accepted too.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (ec == std::errc::result_out_of_range || magnitude > limit) return "value out of range";
  *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return {};
}

}  // namespace

Parsed ParseArgs(std::span<const std::string> args, Options* opts, std::string* error) {
  auto target = [opts](const std::string& name) -> int64_t* {
    if (name == "n") return &opts->bots;
    if (name == "t") return &opts->minutes;
    if (name == "o") return &opts->offset;
    return nullptr;
  };
  return flags::Parse(
      args, [&](const std::string& name) { return target(name) != nullptr; },
      [&](const std::string& name, const std::string& value, std::string* error) {
        if (std::string why = ParseInt(value, target(name)); !why.empty()) {
          *error = "invalid value " + Quote(value) + " for flag -" + name + ": " + why;
          return false;
        }
        return true;
      },
      error);
}

}  // namespace veskar::swarmer
