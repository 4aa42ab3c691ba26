// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/ScanCommand.h"

#include <utility>

namespace quorvel {

ScanCommand::ScanCommand(FileTable& table, DialogData& data, const Settings& settings,
                         Questions& questions, FileDialogs& dialogs, ProgressDialogs& progress,
                         WindowSurface& surface, RowCommands& rows, JobStarter& jobs)
    : table_(table),
      data_(data),
      settings_(settings),
      questions_(questions),
      dialogs_(dialogs),
      progress_(progress),
      surface_(surface),
      rows_(rows),
      jobs_(jobs) {}

ScanCommand::~ScanCommand() = default;

void ScanCommand::Abandon() {
  abandoned_ = scanning_;
  if (scanning_ && !jobs_.JobRunning()) {
    scanDialog_.reset();
    scanning_ = false;
    abandoned_ = false;
  }
}

void ScanCommand::OnScanDirectories() {
  // One job at a time: a scan beside another job would interleave their rows.
  if (scanning_ || jobs_.JobRunning()) return;
  abandoned_ = false;
  // A cancelled browser changes nothing: no rows are removed, and nothing is asked.
  const std::optional<std::string> folder = dialogs_.BrowseForFolder(m_strLastFolder);
  if (!folder) return;
  m_strLastFolder = *folder;
  // What the scan needs is taken now: ticking the box during the scan changes nothing.
  surface_.UpdateData(true, data_);
  ScanOptions options;
  options.subFolders = data_.m_bSubFolders != 0;
  scanDialog_ = progress_.CreateScanDialog();
  options.dialog = scanDialog_.get();
  options.stop = [this] { return abandoned_; };
  if (settings_.m_bAutoClearBulk) rows_.OnClearAll();
  scanning_ = true;
  auto job =
      std::make_unique<ScanJob>(table_, *folder, std::move(options),
                                [this](JobState, const ScanReport& report) { ScanEnded(report); });
  // Another job may have started while the browser was open.
  if (!jobs_.StartJob(std::move(job))) {
    scanning_ = false;
    scanDialog_.reset();
  }
}

void ScanCommand::ScanEnded(const ScanReport& report) {
  scanDialog_.reset();
  scanning_ = false;
  if (std::exchange(abandoned_, false)) return;
  // Stopped or not, the rows found stay and the removal step follows.
  if (const std::string problems = ScanProblemsText(report); !problems.empty()) {
    questions_.ShowNotice(problems);
  }
  RemoveNonPdfStep();
}

void ScanCommand::RemoveNonPdfStep() {
  if (settings_.m_bAutoRemove) {
    rows_.OnRemoveNonPdf();
  } else if (questions_.AskYesNo(std::string(kRemoveNonPdfQuestion),
                                 std::string(kRemoveNonPdfCaption)) == Answer::kYes) {
    rows_.OnRemoveNonPdf();
  }
}

}  // namespace quorvel
