// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/StopSignals.h"

#include <signal.h>

#include "support/WriteAll.h"

namespace quorvel {

namespace {

volatile std::sig_atomic_t received = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM};

void NoteStop(int signal) { received = signal; }

}  // namespace

StopSignals::StopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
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
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
}

}  // namespace quorvel
