// The process entry of the game server: sets up the log and the shared random
// generator, reads the configuration, initialises every subsystem in dependency order,
// then starts statistics, loads the zones and runs the listener.
//
// Thread safety: Run is called once, from main, on the start-up thread.
#pragma once

namespace veskar::server {

// Starts the server on the calling thread. Returns the process exit status, 0, only
// when the listener could not be set up; otherwise it never returns. (The version the
// VERSION command shows is cmd::Version(), from the project version of the build.)
int Run();

}  // namespace veskar::server
