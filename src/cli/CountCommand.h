// quorvel-count: add files, count them with the same run as the window, print the table.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quorvel {

enum CountExit : int {
  kCountExitOk = 0,         // every file counted
  kCountExitSomeFailed = 1, // some file ended "Invalid", "Corrupt" or "Read Error"
  kCountExitUsage = 2,
  kCountExitOutput = 4,     // output could not be written
};

struct CountCommandIo {
  std::ostream& out;
  std::ostream& err;
  bool progress = false;  // a live progress line on `err`
};

int RunCountCommand(const std::vector<std::string>& args, CountCommandIo io);

}  // namespace quorvel
