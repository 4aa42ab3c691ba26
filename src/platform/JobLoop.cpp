// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/JobLoop.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace quorvel {

void WaitForWakeup(const JobWakeup& wakeup) {
  if (wakeup.timeoutMs == 0) return;
  std::vector<pollfd> fds;
  fds.reserve(wakeup.readable.size() + wakeup.writable.size());
  for (int fd : wakeup.readable) fds.push_back({fd, POLLIN, 0});
  for (int fd : wakeup.writable) fds.push_back({fd, POLLOUT, 0});
  // Nothing to wait on and no deadline would sleep for ever: look again soon instead.
  const int timeout = fds.empty() && wakeup.timeoutMs < 0 ? 10 : wakeup.timeoutMs;
  // A signal (EINTR) ends the wait early, which is what a stop signal needs.
  if (::poll(fds.data(), fds.size(), timeout) > 0 && !wakeup.readable.empty()) {
    // Input comes in bursts (each worker writes its answers as it goes): a moment's pause
    // lets the rest of a burst arrive, so that one wakeup takes many answers.
    const timespec pause{0, 200'000};
    ::nanosleep(&pause, nullptr);
  }
}

JobState RunJobSlices(Job& job, const std::function<void()>& betweenSlices,
                      std::chrono::milliseconds slice) {
  JobState state = JobState::kRunning;
  for (;;) {
    state = job.Step(slice);
    if (state != JobState::kRunning) break;
    if (betweenSlices) betweenSlices();
    WaitForWakeup(job.NextWakeup());
  }
  return state;
}

void RunJobToEnd(std::unique_ptr<Job> job, const std::function<void(JobState)>& ended,
                 const std::function<void()>& betweenSlices, std::chrono::milliseconds slice) {
  const JobState state = RunJobSlices(*job, betweenSlices, slice);
  if (ended) ended(state);
  job->Finish(state);
}

}  // namespace quorvel
