// The run of swarmer: launch the bots, let them play for the run time, tell them all to
// leave, and wait until they have. The program's main only hands its arguments and
// standard error to Main, so the tests run the whole tool in-process.
//
// Thread safety: Main runs the bots on an io_context of its own, on the calling thread.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "asio.h"

#include "log.h"
#include "options.h"
#include "random.h"
#include "settings.h"

namespace veskar::swarmer {

// Runs the tool with args, the command line without the program name; log lines, error
// messages and the usage text go to err. Returns the exit status: 0 after a run or after
// -h; 2 after a command-line error; 1 when the run failed unexpectedly. The server is
// the one -a names; settings give everything else.
int Main(std::span<const std::string> args, std::ostream& err, const Settings& settings = {});

// The whole run on the calling coroutine's executor: bots numbered from opts.offset, run
// for opts.minutes, against settings.host and settings.port. Seeds random first.
asio::awaitable<void> Swarm(Options opts, const Settings& settings, Log& log, Random& random);

}  // namespace veskar::swarmer
