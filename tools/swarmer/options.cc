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
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the options
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      *error = "bad flag syntax: " + arg;
      return Parsed::kError;
    }
    ++i;
    std::optional<std::string> value;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    int64_t* target = nullptr;
    if (name == "n") {
      target = &opts->bots;
    } else if (name == "t") {
      target = &opts->minutes;
    } else if (name == "o") {
      target = &opts->offset;
    } else if (name == "h" || name == "help") {
      return Parsed::kHelp;
    } else {
      *error = "flag provided but not defined: -" + name;
      return Parsed::kError;
    }
    if (!value) {
      if (i >= args.size()) {
        *error = "flag needs an argument: -" + name;
        return Parsed::kError;
      }
      value = args[i++];
    }
    if (std::string why = ParseInt(*value, target); !why.empty()) {
      *error = "invalid value " + Quote(*value) + " for flag -" + name + ": " + why;
      return Parsed::kError;
    }
  }
  return Parsed::kRun;
}

}  // namespace veskar::swarmer
