// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/RowCommands.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "count/PageCounter.h"
#include "support/CellNumber.h"

namespace quorvel {

RowCommands::RowCommands(FileTable& table, DialogData& data, const Settings& settings,
                         Questions& questions, WindowSurface& surface, Shell& shell,
                         JobStarter& jobs)
    : table_(table),
      data_(data),
      settings_(settings),
      questions_(questions),
      surface_(surface),
      shell_(shell),
      jobs_(jobs) {}

void RowCommands::OnListDoubleClick() {
  const int row = table_.GetNextSelected(-1);
  if (row < 0) return;
  const bool use = table_.GetCellText(row, kColumnUse) == kUseYes;
  table_.SetCellText(row, kColumnUse, std::string(use ? kUseNo : kUseYes));
  table_.SetCellText(row, kColumnStatus, use ? std::string() : std::string(kStatusReady));
  // A row out of use adds nothing to the Pages total.
  surface_.UpdateData(false, data_);
}

void RowCommands::OnOpen() {
  for (int row = table_.GetNextSelected(-1); row >= 0; row = table_.GetNextSelected(row)) {
    // A copy: the shell may run the queue, and rows may change meanwhile.
    const std::string path = table_.GetCellText(row, kColumnFilename);
    // An empty cell names no file; the desktop would be asked to open the current folder.
    if (!path.empty()) shell_.ShellOpen(path);
  }
}

void RowCommands::OnDeleteSelected() {
  // Each deletion runs the queue, so the first selected row is looked up afresh each
  // time; a run of adjacent selected rows goes in one step.
  int remaining = table_.SelectedCount();
  while (remaining > 0) {
    const int first = table_.GetNextSelected(-1);
    if (first < 0) break;
    int last = first;
    while (last - first + 1 < remaining && table_.IsSelected(last + 1)) ++last;
    remaining -= last - first + 1;
    table_.DeleteRows(first, last);
  }
}

void RowCommands::OnSelectAll() { table_.SelectAllRows(); }

void RowCommands::OnClearAll() { table_.DeleteAllRows(); }

// The Pages total follows the emptied cells (the table's observer keeps it).
void RowCommands::OnResetCountSelected() {
  for (int row = table_.GetNextSelected(-1); row >= 0; row = table_.GetNextSelected(row)) {
    table_.SetCellText(row, kColumnPages, std::string());
  }
  surface_.UpdateData(false, data_);
}

void RowCommands::OnResetAllPageCounts() {
  for (int row = 0; row < table_.RowCount(); ++row) {
    table_.SetCellText(row, kColumnPages, std::string());
  }
  surface_.UpdateData(false, data_);
}

void RowCommands::OnRemoveNonPdf() {
  jobs_.StartJob(std::make_unique<RemoveNonPdfJob>(table_, [this](JobState, int removed) {
    // AUTOREMOVE is read when the notice would be shown.
    if (settings_.m_bAutoRemove) return;
    char text[64];
    std::snprintf(text, sizeof text, "%d file(s) removed from list.", removed);
    questions_.ShowNotice(text);
  }));
}

RemoveNonPdfJob::RemoveNonPdfJob(FileTable& table, Finished finished)
    : table_(table), finished_(std::move(finished)) {
  keys_.reserve(static_cast<size_t>(table_.RowCount()));
  for (int row = 0; row < table_.RowCount(); ++row) keys_.push_back(table_.Key(row));
}

JobState RemoveNonPdfJob::Step(std::chrono::milliseconds budget) {
  if (stopRequested_) {
    removed_ = RemoveFound();
    return JobState::kStopped;
  }
  // One pass that reads each file once (restarting from the top after each removal
  // would read the files kept so far again for every file removed).
  const auto deadline = std::chrono::steady_clock::now() + budget;
  while (next_ < keys_.size()) {
    const RowKey key = keys_[next_++];
    if (const int row = table_.FindRow(key, hint_); row >= 0) {  // not deleted meanwhile
      hint_ = row + 1;
      if (!IsPdfFile(table_.GetCellText(row, kColumnFilename))) going_.push_back(key);
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  if (next_ < keys_.size()) return JobState::kRunning;
  removed_ = RemoveFound();
  return JobState::kDone;
}

// One deletion: rows deleted one by one each cost the view time in proportion to the table.
int RemoveNonPdfJob::RemoveFound() {
  std::vector<int> rows;
  rows.reserve(going_.size());
  for (RowKey key : going_) {
    if (const int row = table_.FindRow(key); row >= 0) rows.push_back(row);
  }
  going_.clear();
  table_.DeleteRowSet(rows);
  return static_cast<int>(rows.size());
}

void RemoveNonPdfJob::Finish(JobState state) {
  if (finished_) finished_(state, removed_);
}

}  // namespace quorvel
