// SPDX-License-Identifier: GPL-3.0-or-later
// Drives one job to its end without an event loop: the command line's poll loop, and
// the tests' runner. Between two slices it waits on what the job said it waits for.
#pragma once

#include <functional>

#include "platform/Job.h"

namespace quorvel {

// A slice long enough to be worth a wake-up, short enough that a stop is prompt.
inline constexpr std::chrono::milliseconds kJobSlice{20};

// Runs `job` slice by slice until it ends (its Finish is the caller's to call).
// `betweenSlices` runs after every slice that left the job running (progress, a stop
// signal, a test's moves).
// `slice` is the budget of each slice (0: one step at a time, for tests).
JobState RunJobSlices(Job& job, const std::function<void()>& betweenSlices = {},
                      std::chrono::milliseconds slice = kJobSlice);

// The whole life of a job as a synchronous runner gives it: its slices, `ended`, Finish.
void RunJobToEnd(std::unique_ptr<Job> job, const std::function<void(JobState)>& ended,
                 const std::function<void()>& betweenSlices = {},
                 std::chrono::milliseconds slice = kJobSlice);

// Waits (poll) for what `wakeup` names, at most its timeout.
void WaitForWakeup(const JobWakeup& wakeup);

}  // namespace quorvel
