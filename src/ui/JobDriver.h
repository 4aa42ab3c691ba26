// SPDX-License-Identifier: GPL-3.0-or-later
// Drives one job from the window's event loop: a slice whenever a descriptor it waits
// on is ready or its timer fires, never a nested loop. Between two slices the window
// handles every click, key and repaint as usual.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "platform/Job.h"

class QSocketNotifier;

namespace quorvel {

class JobDriver final : public QObject {
 public:
  JobDriver(std::unique_ptr<Job> job, std::function<void(JobState)> ended,
            QObject* parent = nullptr);
  ~JobDriver() override;
  // Schedules the first slice.
  void Start();
  // Whether a slice is running now.
  bool InSlice() const { return inSlice_; }
  // Called after each slice that leaves the job running, once its wake-ups are set.
  void SetAfterSlice(std::function<void()> afterSlice) { afterSlice_ = std::move(afterSlice); }
  // While held, no slice runs and no notifier or timer is armed (a message box's own loop
  // would otherwise poll the job's ready sockets without end); Release runs a slice at
  // once, which sets the wake-ups again.
  void Hold();
  void Release();
  // The window is closing: the job is told to stop and ends now, as stopped, without
  // its end's messages (Finish); inside a slice, it ends as that slice returns.
  void EndNow();

 private:
  void RunSlice();
  void Watch(const JobWakeup& wakeup);
  void ClearWatches();

  std::unique_ptr<Job> job_;
  std::function<void(JobState)> ended_;
  QTimer timer_;
  // One notifier per descriptor and direction, kept between slices: making them anew
  // for every slice would cost more than the slice.
  std::map<int, QSocketNotifier*> readers_;
  std::map<int, QSocketNotifier*> writers_;
  bool inSlice_ = false;
  int held_ = 0;
  std::function<void()> afterSlice_;
  bool endNow_ = false;
};

}  // namespace quorvel
