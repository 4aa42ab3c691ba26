// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window holds, without the window: the file table, the totals, the
// settings and the Host, and one object per command family that the window's commands
// are routed to. It holds state and routes; the commands live in their own rooms.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include "commands/CountingRun.h"
#include "count/FileValidator.h"
#include "count/PageCounter.h"
#include "commands/ScanCommand.h"
#include "commands/ListCommands.h"
#include "commands/ReportCommands.h"
#include "io/Settings.h"
#include "platform/Host.h"
#include "commands/BugReportMail.h"
#include "table/FileTable.h"
#include "commands/RowCommands.h"
#include "commands/Sorter.h"

namespace quorvel {

class PageCountController final : public JobStarter, private FileTableObserver {
 public:
  PageCountController(FileTable& table, Host& host, PageCountSource& counter);
  ~PageCountController() override;
  PageCountController(const PageCountController&) = delete;
  PageCountController& operator=(const PageCountController&) = delete;

  FileTable& Table() { return table_; }
  Host& GetHost() { return host_; }
  DialogData& Data() { return data_; }

  // The settings: one value, read by each command (a job keeps a copy from its start)
  // and replaced whole by the Options dialog, setup.ini or the command line.
  const Settings& GetSettings() const { return m_dlgOptions; }
  void SetSettings(const Settings& settings) { m_dlgOptions = settings; }
  // Changes some values of the settings, as one replacement.
  template <typename Change>
  void UpdateSettings(Change change) {
    Settings settings = m_dlgOptions;
    change(settings);
    SetSettings(settings);
  }

  // dialog data exchange: true = controls into members, false = members onto screen.
  void UpdateData(bool fromControls) { host_.UpdateData(fromControls, data_); }

  // Command families.
  CountingRun& Counting() { return counting_; }
  RowCommands& Rows() { return rows_; }
  Sorter& Sorting() { return sorter_; }
  ScanCommand& Scan() { return scan_; }
  ListFiles& Lists() { return lists_; }
  Reports& Reporting() { return reports_; }
  BugReportMail& BugReport() { return bugReport_; }

  // "&Count files in list".
  void OnCountFiles() { counting_.OnCountFiles(); }
  // Long work: one job at a time, driven by the Host.
  bool StartJob(std::unique_ptr<Job> job) override;
  bool JobRunning() const override { return jobRunning_; }
  void StopJob() override;
  // Told when a job starts (true) and after it ended (false): the window turns the
  // commands that would conflict off and on.
  void SetJobObserver(std::function<void(bool running)> observer) {
    jobObserver_ = std::move(observer);
  }

  // Without a validator every file counts as valid when VALIDATE is on (-1).
  void SetValidator(FileValidator* validator) { counting_.SetValidator(validator); }

 private:
  // FileTableObserver: "Items:" and "Pages:" follow the rows. Pages is the sum of the
  // Pages cells of the rows in use (the rows the reports add up), whatever changed them.
  void RowsInserted(int first, int last) override;
  void RowsAboutToBeDeleted(int first, int last) override;
  void RowsDeleted(int first, int last) override;
  void CellChanged(int row, FileColumn column) override;
  long PagesOf(int row) const;
  // Takes the row's part of the total afresh; true when the total changed.
  bool RecountRow(int row);
  void RemoveRows(int first, int last);

  FileTable& table_;
  Host& host_;
  Settings m_dlgOptions;
  bool jobRunning_ = false;
  Job* job_ = nullptr;  // the job under way, owned by the Host's driver
  std::function<void(bool)> jobObserver_;
  DialogData data_;
  // Each row's part of the Pages total, by key; rows that add nothing are left out.
  std::unordered_map<RowKey, long> pagesByRow_;
  long pagesTotal_ = 0;
  CountingRun counting_;
  RowCommands rows_;
  Sorter sorter_;
  ScanCommand scan_;
  ListFiles lists_;
  Reports reports_;
  BugReportMail bugReport_;
};

}  // namespace quorvel
