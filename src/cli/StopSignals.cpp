// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/StopSignals.h"

#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/WriteAll.h"

namespace quorvel {

namespace {

volatile std::sig_atomic_t received = 0;
// SIGQUIT too: a stop by Ctrl+\ wants what a stop by Ctrl+C gives, not a core file and a
// workbook's temporary left behind.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Made before any signal can come: the handler may only write them.
constexpr int kMostSignal = 64;
char stoppedLines[kMostSignal + 1][160];

// A stop by SIGQUIT is asked for, not a crash: no core file.
void NoCoreFile(int signal) {
  if (signal != SIGQUIT) return;
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

void NoteStop(int signal) {
  received = signal;
  const int saved = errno;
  const int err = RemoveFileForStop();
  if (err < 0) return;
  // The output file being made is gone; nothing else is left to do but end.
  const char* line = signal > 0 && signal <= kMostSignal ? stoppedLines[signal] : "";
  (void)!::write(err, line, ::strlen(line));
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  NoCoreFile(signal);
  // Pending until this handler returns, then ends the process as the signal would have.
  ::raise(signal);
  errno = saved;
}

}  // namespace

std::string StoppedWhileWritingLine(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return std::string("quorvel-count: stopped by SIG") + (name != nullptr ? name : "?") +
         " while the output files were written: those not finished were not written\n";
}

StopSignals::StopSignals() {
  for (int signal : kStopSignals) {
    const std::string line = StoppedWhileWritingLine(signal);
    std::snprintf(stoppedLines[signal], sizeof stoppedLines[signal], "%s", line.c_str());
  }
  struct sigaction action {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  // One stop signal handled at a time: a second one waits until the first is noted.
  for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;  // no SA_RESTART: a wait for the workers wakes up at once
  for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
  SetWriteStopFlag(&received);
}

StopSignals::~StopSignals() {
  SetWriteStopFlag(nullptr);
  for (int signal : kStopSignals) ::signal(signal, SIG_DFL);
}

const volatile std::sig_atomic_t* StopSignals::Received() { return &received; }

void StopSignals::EndLikeTheSignal() const {
  const int signal = received;
  if (signal == 0) return;
  ::signal(signal, SIG_DFL);
  NoCoreFile(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
}

}  // namespace quorvel
