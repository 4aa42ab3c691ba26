// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-count: add files, count them with the same run as the window, print each row
// as soon as it is final.
#pragma once

#include <csignal>
#include <iosfwd>
#include <string>
#include <vector>

namespace quorvel {

enum CountExit : int {
  kCountExitOk = 0,                 // every file counted
  kCountExitSomeFailed = 1,         // some file ended "Invalid", "Corrupt" or "Read Error"
  kCountExitUsage = 2,              // bad command line
  kCountExitParserUnavailable = 3,  // no worker could run: nothing was the files' fault
  kCountExitOutputFailed = 4,       // standard output could not be written
  // 128 + N when signal N stopped the run.
};

struct CountCommandIo {
  std::ostream& out;
  std::ostream& err;
  bool progress = false;  // a live progress line on `err`
  // Becomes the number of a signal that asks the run to stop; may be null.
  const volatile std::sig_atomic_t* stopSignal = nullptr;
  // The descriptors behind `out` and `err` (-1: none): no output may replace their files.
  int outFd = -1;
  int errFd = -1;
};

int RunCountCommand(const std::vector<std::string>& args, CountCommandIo io);

}  // namespace quorvel
