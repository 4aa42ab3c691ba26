// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM, SIGHUP and SIGQUIT ask quorvel-count to stop: the run ends at the next
// file, the workers are ended, what was counted is printed, no output file is made, and
// the program then ends by the same signal (so the shell sees 128 + its number). While a
// library call writes an output file and cannot look at the request, a stop removes that
// file and ends the program at once.
#pragma once

#include <csignal>
#include <string>

namespace quorvel {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The number of the signal that asked to stop; 0 while none did.
  static const volatile std::sig_atomic_t* Received();
  // Ends the process by the signal received, as its default action would have; returns
  // only when no signal was received.
  void EndLikeTheSignal() const;
};

// What is said when a stop ends the program while its output files are written.
std::string StoppedWhileWritingLine(int signal);

}  // namespace quorvel
