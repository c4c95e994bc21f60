// The process entry of the game server: sets up the log and the shared random
// generator, reads the configuration, initialises every subsystem in dependency order,
// then starts statistics, loads the zones and runs the listener.
//
// Thread safety: Run is called once, from main, on the start-up thread.
#pragma once

#include <string_view>

namespace veskar::server {

// The server's version, from the project version of the build.
inline constexpr std::string_view kVersion = VESKAR_VERSION;

// Starts the server on the calling thread. Returns the process exit status, 0, only
// when the listener could not be set up (or, until the listener exists, once start-up
// is done); otherwise it never returns.
int Run();

}  // namespace veskar::server
