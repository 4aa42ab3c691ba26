#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/CountCommand.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return quorvel::RunCountCommand(args, {std::cout, std::cerr, ::isatty(2) == 1});
}
