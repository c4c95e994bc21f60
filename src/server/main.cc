// The game server program. It has no command-line options: VESKAR_DIR and the
// configuration file it leads to are its only inputs.

#include <csignal>

#include "server/server.h"

int main() {
  // A write to a peer that has gone, or past a file-size limit, must fail with an
  // error the caller handles (a player file is then kept as it was), not end the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return veskar::server::Run();
}
