// The swarmer program: see swarm.h.
#include <sys/resource.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "swarm.h"

int main(int argc, char** argv) {
  // A bot writing to a connection the server has just closed gets an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Every bot holds a connection: allow as many open files as the system lets us, so that
  // thousands of bots are not refused by the default limit of the shell.
  if (rlimit limit; getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return veskar::swarmer::Main(args, std::cerr);
}
