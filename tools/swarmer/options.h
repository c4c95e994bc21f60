// The command line of swarmer: -n (how many bots), -t (minutes to run) and -o (the number
// of the first bot), each an integer, and -a (the server's address as HOST:PORT), each
// given as "-n 100" or "-n=100", with one dash or two.
//
// Thread safety: ParseArgs keeps no state; kUsage is constant.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "flags/flags.h"

namespace veskar::swarmer {

// The parsed command line, holding the defaults until an option replaces them.
struct Options {
  int64_t bots = 10;    // -n: how many bots to launch
  int64_t minutes = 1;  // -t: the run time in minutes
  int64_t offset = 0;   // -o: the number of the first bot
  // -a: the server, by default one on this machine with the server's default port. An
  // IPv6 literal is written in square brackets ("[::1]:4001") and kept without them.
  std::string host = "127.0.0.1";
  std::string port = "4001";
};

// What parsing ended with: kRun (the options are in *opts), kHelp or kError.
using flags::Parsed;

// Parses args, the command line without the program name, into *opts. The first argument
// that is not an option, a lone "-", or "--" ends the options; the rest is ignored. An
// option given twice keeps its last value. On kError, *error holds a one-line message.
Parsed ParseArgs(std::span<const std::string> args, Options* opts, std::string* error);

// The flag descriptions, shown after a command-line error or when asked for.
extern const char kUsage[];

}  // namespace veskar::swarmer
