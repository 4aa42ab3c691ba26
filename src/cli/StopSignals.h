// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT and SIGTERM ask quorvel-count to stop: the run ends at the next file, the
// workers are ended, what was counted is printed, and the program then ends by the
// same signal (so the shell sees 128 + its number).
#pragma once

#include <csignal>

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

}  // namespace quorvel
