// The zonecheck program: see zonecheck.h.
#include <iostream>
#include <string>
#include <vector>

#include "zonecheck.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = veskar::zonecheck::Run(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
