// SPDX-License-Identifier: GPL-3.0-or-later
// Drives one job to its end without an event loop: the command line's poll loop, and
// the tests' runner. Between two slices it waits on what the job said it waits for.
#pragma once

#include <functional>

#include "platform/Job.h"

namespace quorvel {

// Runs `job` slice by slice until it ends, then calls its Finish. `betweenSlices` runs
// after every slice that left the job running (progress, a stop signal, a test's moves).
JobState RunJobToEnd(Job& job, const std::function<void()>& betweenSlices = {});

// Waits (poll) for what `wakeup` names, at most its timeout.
void WaitForWakeup(const JobWakeup& wakeup);

}  // namespace quorvel
