// The game server program. It has no command-line options: VESKAR_DIR and the
// configuration file it leads to are its only inputs.

#include "server/server.h"

int main() { return veskar::server::Run(); }
