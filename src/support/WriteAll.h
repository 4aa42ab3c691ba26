// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a whole buffer to a descriptor, across short writes and interruptions: the
// one way the pool, the worker and the command line put bytes out.
#pragma once

#include <csignal>
#include <string>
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

// A long call that cannot look at the stop flag (a library writing a whole file in one
// call) is made while one of these lives: a stop signal then removes `file` (and the
// folder made for it, if any) and ends the process at once, instead of waiting seconds
// for the call to return and its file to be thrown away. One at a time; only the stop
// flag's owner (its signal handler) acts on it.
class StopRemovesFile {
 public:
  // `errFd`: where the user's standard error is while the call runs.
  StopRemovesFile(const std::string& file, const std::string& folder, int errFd);
  ~StopRemovesFile();
  StopRemovesFile(const StopRemovesFile&) = delete;
  StopRemovesFile& operator=(const StopRemovesFile&) = delete;
  // False when the stop came first: the call is not to be made, the file is to be dropped.
  bool Armed() const { return armed_; }

 private:
  bool armed_ = false;
  bool owns_ = false;
};

// For a stop signal's handler (async-signal-safe): when a StopRemovesFile lives, removes
// its file and returns the descriptor of the user's standard error; the handler is then to
// end the process. -1 when none lives.
int RemoveFileForStop();

}  // namespace quorvel
