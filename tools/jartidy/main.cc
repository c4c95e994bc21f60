// The jartidy program: see jartidy.h.
#include <iostream>
#include <string>
#include <vector>

#include "jartidy.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // With argc 0 the range stays empty; starting at argv + 1 would put its start past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = veskar::jartidy::Run(args, std::cin, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
