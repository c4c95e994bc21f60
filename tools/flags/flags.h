// The command-line conventions the tools share: single- or double-dash options, each
// "-x value" or "-x=value"; the first argument that is not an option, a lone "-", or
// "--" ends the options and the rest is ignored; -h and -help ask for the usage. The
// messages are fixed because scripts match them.
//
// Thread safety: pure functions.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace veskar::flags {

// What parsing ended with.
enum class Parsed {
  kRun,    // the options were stored
  kHelp,   // -h or -help was given: show the usage and end successfully
  kError,  // the command line is malformed: the error says why
};

// Stores the value of the flag name. Returns false with *error set when the value does
// not fit the flag.
using Setter =
    std::function<bool(const std::string& name, const std::string& value, std::string* error)>;

// Walks args, the command line without the program name. known(name) tells whether a
// flag is defined (every defined flag takes a value); set stores each value in order,
// so a flag given twice keeps its last value. On kError, *error holds one line.
inline Parsed Parse(std::span<const std::string> args,
                    const std::function<bool(const std::string& name)>& known, const Setter& set,
                    std::string* error) {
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
    if (name == "h" || name == "help") return Parsed::kHelp;
    if (!known(name)) {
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
    if (!set(name, *value, error)) return Parsed::kError;
  }
  return Parsed::kRun;
}

// What a tool does when parsing did not end in kRun: writes the usage (after the error,
// for kError) to err and gives the exit status, 0 for help and 2 for an error. Nothing
// for kRun.
inline std::optional<int> Report(Parsed parsed, const std::string& error, std::ostream& err,
                                 std::string_view usage) {
  switch (parsed) {
    case Parsed::kHelp:
      err << usage;
      return 0;
    case Parsed::kError:
      err << error << "\n" << usage;
      return 2;
    case Parsed::kRun:
      break;
  }
  return std::nullopt;
}

}  // namespace veskar::flags
