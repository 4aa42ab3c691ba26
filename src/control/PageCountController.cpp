// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/PageCountController.h"

#include "support/CellNumber.h"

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
  for (int row = 0; row < table_.RowCount(); ++row) RecountRow(row);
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

long PageCountController::PagesOf(int row) const {
  if (table_.GetCellText(row, kColumnUse) != kUseYes) return 0;
  const long pages = AtoiCell(table_.GetCellText(row, kColumnPages));
  return pages > 0 ? pages : 0;
}

bool PageCountController::RecountRow(int row) {
  const long pages = PagesOf(row);
  const RowKey key = table_.Key(row);
  const auto it = pagesByRow_.find(key);
  const long before = it == pagesByRow_.end() ? 0 : it->second;
  if (pages == before) return false;
  if (pages == 0) {
    pagesByRow_.erase(it);
  } else {
    pagesByRow_[key] = pages;
  }
  pagesTotal_ += pages - before;
  data_.m_lTotalPages = pagesTotal_;
  return true;
}

void PageCountController::RemoveRows(int first, int last) {
  if (first == 0 && last == table_.RowCount() - 1) {
    pagesByRow_.clear();
    pagesTotal_ = 0;
  } else {
    for (int row = first; row <= last; ++row) {
      if (const auto it = pagesByRow_.find(table_.Key(row)); it != pagesByRow_.end()) {
        pagesTotal_ -= it->second;
        pagesByRow_.erase(it);
      }
    }
  }
  data_.m_lTotalPages = pagesTotal_;
}

void PageCountController::RowsInserted(int first, int last) {
  for (int row = first; row <= last; ++row) RecountRow(row);
  data_.m_nItems = table_.RowCount();
  data_.m_lTotalPages = pagesTotal_;
  UpdateData(false);
}

void PageCountController::RowsAboutToBeDeleted(int first, int last) { RemoveRows(first, last); }

void PageCountController::RowsDeleted(int, int) {
  data_.m_nItems = table_.RowCount();
  data_.m_lTotalPages = pagesTotal_;
  UpdateData(false);
}

// Shown by the command that wrote the cells, once it is done: a run or a reset writes
// thousands of cells, and the boxes are laid out anew each time they are shown.
void PageCountController::CellChanged(int row, FileColumn column) {
  if (column == kColumnUse || column == kColumnPages) RecountRow(row);
}

}  // namespace quorvel
