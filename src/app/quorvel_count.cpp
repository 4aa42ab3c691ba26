// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/CountCommand.h"
#include "cli/StopSignals.h"
#include "support/FdStream.h"
#include "support/StandardDescriptors.h"

int main(int argc, char** argv) {
  quorvel::EnsureStandardDescriptors();
  ::signal(SIGPIPE, SIG_DFL);  // a reader that went away ends us quietly, as in any pipeline
  ::signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a write error (EFBIG), told and exit 4
  quorvel::StopSignals stop;
  quorvel::FdOStream out(1);
  quorvel::FdOStream err(2);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = quorvel::RunCountCommand(
      args, {out, err, ::isatty(2) == 1, quorvel::StopSignals::Received(), 1, 2});
  stop.EndLikeTheSignal();
  return status;
}
