// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/PageCountController.h"

namespace quorvel {

PageCountController::PageCountController(FileTable& table, Host& host, PageCountSource& counter)
    : table_(table),
      host_(host),
      counting_(table, host, counter, m_dlgOptions, data_, *this),
      rows_(table, data_, m_dlgOptions, host, host, host, *this),
      sorter_(table),
      scan_(table, data_, m_dlgOptions, host, host, host, host, rows_, *this),
      lists_(table, data_, host, host, host, *this),
      reports_(table, host, host, host),
      bugReport_(host) {
  table_.AddObserver(this);
}

PageCountController::~PageCountController() {
  // A job still held by the Host's driver must not outlive what it works on: it is told
  // to stop, and its driver ends it at its next slice.
  StopJob();
  table_.RemoveObserver(this);
}

bool PageCountController::StartJob(std::unique_ptr<Job> job) {
  if (jobRunning_ || !job) return false;
  jobRunning_ = true;
  job_ = job.get();
  if (jobObserver_) jobObserver_(true);
  host_.RunJob(std::move(job), [this](JobState) {
    jobRunning_ = false;
    job_ = nullptr;
    if (jobObserver_) jobObserver_(false);
  });
  return true;
}

void PageCountController::StopJob() {
  if (job_ != nullptr) job_->RequestStop();
}

void PageCountController::RowsInserted(int, int) {
  data_.m_nItems = table_.RowCount();
  UpdateData(false);
}

void PageCountController::RowsDeleted(int, int) {
  data_.m_nItems = table_.RowCount();
  UpdateData(false);
}

}  // namespace quorvel
