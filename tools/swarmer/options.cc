#include "options.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "quote.h"

namespace veskar::swarmer {

const char kUsage[] =
    "Usage of swarmer:\n"
    "  -a string\n"
    "    \tserver address as HOST:PORT (default \"127.0.0.1:4001\")\n"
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

// Splits "HOST:PORT" at its last colon into *host and *port. The host may not be empty
// and may hold a colon only inside square brackets, which are removed; the port is a
// decimal number from 1 to 65535. Returns false when the text is not such an address.
bool ParseAddress(std::string_view text, std::string* host, std::string* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view h = text.substr(0, colon), p = text.substr(colon + 1);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
    h = h.substr(1, h.size() - 2);
  } else if (h.find_first_of(":[]") != std::string_view::npos) {
    return false;
  }
  if (h.empty() || p.empty() || p.size() > 5) return false;
  int number = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 65535) return false;
  *host = h;
  *port = p;
  return true;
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
      args, [&](const std::string& name) { return name == "a" || target(name) != nullptr; },
      [&](const std::string& name, const std::string& value, std::string* error) {
        if (name == "a") {
          if (ParseAddress(value, &opts->host, &opts->port)) return true;
          *error = "invalid value " + Quote(value) + " for flag -a: want HOST:PORT";
          return false;
        }
        if (std::string why = ParseInt(value, target(name)); !why.empty()) {
          *error = "invalid value " + Quote(value) + " for flag -" + name + ": " + why;
          return false;
        }
        return true;
      },
      error);
}

}  // namespace veskar::swarmer
