// The swarmer program: see swarm.h.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "swarm.h"

int main(int argc, char** argv) {
  // A bot writing to a connection the server has just closed gets an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return veskar::swarmer::Main(args, std::cerr);
}
