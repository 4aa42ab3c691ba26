// SPDX-License-Identifier: GPL-3.0-or-later
// The user's direct commands on rows: switching Use, opening files, deleting, selecting,
// clearing, resetting page counts, and the filter that drops files that are not PDF.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "io/Settings.h"
#include "platform/Host.h"
#include "platform/Job.h"
#include "table/FileTable.h"

namespace quorvel {

// The filter as a job: the rows there are when it starts are remembered by key and their
// files tested a slice at a time (the user may sort, move or delete rows meanwhile); the
// rows whose files are not PDF files go in one deletion at the end, also after a Stop.
// Rows added after the start are not looked at.
class RemoveNonPdfJob final : public Job {
 public:
  using Finished = std::function<void(JobState, int removed)>;
  RemoveNonPdfJob(FileTable& table, Finished finished);

  // Tests files for about `budget`: at least one row, with no budget exactly one.
  JobState Step(std::chrono::milliseconds budget) override;
  void RequestStop() override { stopRequested_ = true; }
  void Finish(JobState state) override;

 private:
  int RemoveFound();

  FileTable& table_;
  Finished finished_;
  std::vector<RowKey> keys_;   // every row at the start, in table order
  size_t next_ = 0;            // the next of keys_ to test
  int hint_ = 0;               // where the next row probably is
  std::vector<RowKey> going_;  // rows whose files are not PDF files
  int removed_ = 0;
  bool stopRequested_ = false;
};

class RowCommands {
 public:
  RowCommands(FileTable& table, DialogData& data, const Settings& settings, Questions& questions,
              WindowSurface& surface, Shell& shell, JobStarter& jobs);

  // Switches the first selected row between Use "Yes" (status "Ready.") and "No" (no status).
  void OnListDoubleClick();
  // Hands each selected file to the desktop, top to bottom.
  void OnOpen();
  void OnDeleteSelected();
  void OnSelectAll();
  void OnClearAll();
  // Empties the Pages cells of the selected rows and takes their counts off the total.
  void OnResetCountSelected();
  void OnResetAllPageCounts();
  // Starts the removal of the rows whose files are not PDF files; at its end it says how
  // many went, unless AUTOREMOVE. Nothing while another job is under way.
  void OnRemoveNonPdf();

 private:
  FileTable& table_;
  DialogData& data_;
  const Settings& settings_;
  Questions& questions_;
  WindowSurface& surface_;
  Shell& shell_;
  JobStarter& jobs_;
};

}  // namespace quorvel
