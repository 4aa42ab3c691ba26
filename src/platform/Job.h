// SPDX-License-Identifier: GPL-3.0-or-later
// Long work (a counting run, a folder scan, a list load, Remove Non-PDF) as an object the
// event loop drives one slice at a time, so that no command ever runs inside another.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

enum class JobState { kRunning, kDone, kStopped, kFailed };

// What a job waits for before its next slice is worth running.
struct JobWakeup {
  std::vector<int> readable;  // descriptors whose input moves the job on
  std::vector<int> writable;  // descriptors it has output queued for
  // Longest wait before the next slice even when no descriptor is ready: 0 = step again
  // at once (work is waiting), -1 = only when a descriptor is ready.
  int timeoutMs = 0;
};

class Job {
 public:
  virtual ~Job() = default;
  // Does one slice of work and returns within about `budget`; never blocks on input.
  // kRunning while more remains; any other state ends the job.
  virtual JobState Step(std::chrono::milliseconds budget) = 0;
  // Ends the job at its next slice, as kStopped (Stop, Escape, the window closing).
  virtual void RequestStop() = 0;
  // Asked after each slice that left the job running.
  virtual JobWakeup NextWakeup() const { return {}; }
  // Called once, after the last slice and after the runner's `ended` (so the job no
  // longer counts as under way), with how it ended: the messages the user is shown at
  // the end, and any follow-up (which may start another job).
  virtual void Finish(JobState /*state*/) {}
};

// The driver of jobs: the window's event loop, the command line's poll loop, or a test.
class JobRunner {
 public:
  virtual ~JobRunner() = default;
  // Takes the job and drives it to its end; `ended` is called before its Finish. A runner
  // over an event loop returns at once; a synchronous one returns after the end.
  virtual void RunJob(std::unique_ptr<Job> job, std::function<void(JobState)> ended) = 0;
};

// Where commands start their long work: one job at a time.
class JobStarter {
 public:
  virtual ~JobStarter() = default;
  // Starts the job unless one is under way; false (the job is dropped) when one is.
  virtual bool StartJob(std::unique_ptr<Job> job) = 0;
  virtual bool JobRunning() const = 0;
  // Asks the job under way to stop.
  virtual void StopJob() = 0;
};

}  // namespace quorvel
