// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a whole buffer to a descriptor, across short writes and interruptions: the
// one way the pool, the worker and the command line put bytes out.
#pragma once

#include <csignal>
#include <string_view>

namespace quorvel {

enum class BrokenPipe {
  kSignal,  // a closed reader raises SIGPIPE as usual (standard output)
  kError,   // a closed peer is an error return, never a signal (worker sockets)
};

// True when every byte was written; otherwise false with errno set.
bool WriteAll(int fd, std::string_view bytes, BrokenPipe onBrokenPipe = BrokenPipe::kSignal);

// A flag set by a stop signal's handler (nullptr: none). A write blocked on a reader that
// never reads is interrupted by the signal; with the flag set it then fails with EINTR
// instead of waiting on, so a stop is never held up by output.
void SetWriteStopFlag(const volatile std::sig_atomic_t* flag);

}  // namespace quorvel
