// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/JobDriver.h"

#include <QSocketNotifier>
#include <set>

namespace quorvel {

namespace {
// Long enough that a fast job spends little on the loop, short enough that the window
// answers a click or a key within a frame or two.
constexpr std::chrono::milliseconds kSlice{15};

void Keep(std::map<int, QSocketNotifier*>& notifiers, const std::vector<int>& fds,
          QSocketNotifier::Type type, QObject* owner, const std::function<void()>& slot) {
  const std::set<int> wanted(fds.begin(), fds.end());
  for (auto it = notifiers.begin(); it != notifiers.end();) {
    if (wanted.count(it->first) == 0) {
      it->second->setEnabled(false);
      it->second->deleteLater();
      it = notifiers.erase(it);
    } else {
      ++it;
    }
  }
  for (int fd : wanted) {
    auto [it, added] = notifiers.try_emplace(fd, nullptr);
    if (added) {
      it->second = new QSocketNotifier(fd, type, owner);
      QObject::connect(it->second, &QSocketNotifier::activated, owner, slot);
    }
    it->second->setEnabled(true);
  }
}
}  // namespace

JobDriver::JobDriver(std::unique_ptr<Job> job, std::function<void(JobState)> ended, QObject* parent)
    : QObject(parent), job_(std::move(job)), ended_(std::move(ended)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &JobDriver::RunSlice);
}

JobDriver::~JobDriver() { ClearWatches(); }

void JobDriver::Start() { timer_.start(0); }

void JobDriver::EndNow() {
  if (!job_) return;
  job_->RequestStop();
  if (inSlice_) {
    endNow_ = true;
    return;
  }
  timer_.stop();
  ClearWatches();
  std::unique_ptr<Job> job = std::move(job_);
  std::function<void(JobState)> ended = std::move(ended_);
  if (ended) ended(JobState::kStopped);
  // What the job holds (workers' files, the cache's open run, its windows) is let go here,
  // while everything it works on is still there.
  job.reset();
  deleteLater();
}

void JobDriver::ClearWatches() {
  for (auto* map : {&readers_, &writers_}) {
    for (auto& [fd, notifier] : *map) {
      notifier->setEnabled(false);
      delete notifier;
    }
    map->clear();
  }
}

void JobDriver::Watch(const JobWakeup& wakeup) {
  const auto slice = [this] { RunSlice(); };
  Keep(readers_, wakeup.readable, QSocketNotifier::Read, this, slice);
  Keep(writers_, wakeup.writable, QSocketNotifier::Write, this, slice);
  if (wakeup.timeoutMs >= 0) {
    timer_.start(wakeup.timeoutMs);
  } else {
    timer_.stop();
  }
}

void JobDriver::Hold() {
  if (held_++ > 0) return;
  timer_.stop();
  for (auto* map : {&readers_, &writers_}) {
    for (auto& [fd, notifier] : *map) notifier->setEnabled(false);
  }
}

void JobDriver::Release() {
  if (held_ == 0 || --held_ > 0) return;
  if (job_) timer_.start(0);
}

void JobDriver::RunSlice() {
  // A notifier and the timer may both fire for one wake-up; a message box shown by a
  // slice must not start another slice inside it.
  if (inSlice_ || held_ > 0 || !job_) return;
  inSlice_ = true;
  timer_.stop();
  const JobState state = job_->Step(kSlice);
  inSlice_ = false;
  if (endNow_) {
    EndNow();
    return;
  }
  if (state == JobState::kRunning) {
    Watch(job_->NextWakeup());
    if (afterSlice_) afterSlice_();
    return;
  }
  ClearWatches();
  std::unique_ptr<Job> job = std::move(job_);
  std::function<void(JobState)> ended = std::move(ended_);
  if (afterSlice_) afterSlice_();  // what the last slice said comes before the end's words
  deleteLater();
  if (ended) ended(state);
  job->Finish(state);
}

}  // namespace quorvel
