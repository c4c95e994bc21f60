// The process entry of the game server: sets up the log and the shared random
// generator, reads the configuration, initialises every subsystem in dependency order,
// then loads the zones, starts the loops and statistics, and runs the listeners (telnet,
// and the web port when it is set).
//
// Thread safety: Run is called once, from main, on the start-up thread.
#pragma once

#include <memory>

#include "comms/listener.h"
#include "web/listener.h"

namespace veskar::server {

// Starts the server on the calling thread. Returns the process exit status, 0, only
// when the listener could not be set up; otherwise it never returns. (The version the
// VERSION command shows is cmd::Version(), from the project version of the build.)
int Run();

// The web listener's options for the game: each WebSocket that opens becomes a
// connection's client on the loop it was opened on, exactly as a telnet connection,
// numbered in telnet's sequence; and an address over telnet's quota is refused on
// the web port too, with the same line.
web::ListenerOptions WebOptions(comms::Listener& telnet);

}  // namespace veskar::server
