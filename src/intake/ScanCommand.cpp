// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/ScanCommand.h"

#include <cstdio>
#include <memory>

#include "count/PageCounter.h"
#include "intake/DirectoryScanner.h"

namespace quorvel {

// The Scan window's Stop, or the program closing: either ends the scan.
class ScanCommand::StopFlag final : public ScanDialog {
 public:
  StopFlag(ScanDialog* dialog, const bool& abandoned) : dialog_(dialog), abandoned_(abandoned) {}
  void SetDirectory(const std::string& path) override {
    if (dialog_ != nullptr) dialog_->SetDirectory(path);
  }
  bool StopRequested() const override {
    return abandoned_ || (dialog_ != nullptr && dialog_->StopRequested());
  }

 private:
  ScanDialog* dialog_;
  const bool& abandoned_;
};

ScanCommand::ScanCommand(FileTable& table, DialogData& data, const Settings& settings,
                         Questions& questions, FileDialogs& dialogs, ProgressDialogs& progress,
                         WindowSurface& surface, RowCommands& rows)
    : table_(table),
      data_(data),
      settings_(settings),
      questions_(questions),
      dialogs_(dialogs),
      progress_(progress),
      surface_(surface),
      rows_(rows) {}

void ScanCommand::OnScanDirectories() {
  // One scan at a time: a second one from inside the first one's queue drain would
  // interleave two trees' rows.
  if (scanning_) return;
  scanning_ = true;
  abandoned_ = false;
  if (const std::optional<std::string> folder = dialogs_.BrowseForFolder(m_strLastFolder)) {
    m_strLastFolder = *folder;
    ScanChosenFolder(*folder);
  }
  const bool abandoned = abandoned_;
  scanning_ = false;
  abandoned_ = false;
  if (abandoned) return;
  if (settings_.m_bAutoRemove) {
    rows_.OnRemoveNonPdf();
  } else if (questions_.AskYesNo(std::string(kRemoveNonPdfQuestion),
                                 std::string(kRemoveNonPdfCaption)) == Answer::kYes) {
    rows_.OnRemoveNonPdf();
  }
}

void ScanCommand::ScanChosenFolder(const std::string& folder) {
  surface_.UpdateData(true, data_);
  // The sub-folder choice is taken now; ticking the box during the scan changes nothing.
  const bool subFolders = data_.m_bSubFolders != 0;
  const std::unique_ptr<ScanDialog> dialog = progress_.CreateScanDialog();
  if (settings_.m_bAutoClearBulk) rows_.OnClearAll();
  StopFlag stop(dialog.get(), abandoned_);
  ScanDirectory(table_, surface_, folder, ScanOptions{subFolders, &stop});
}

}  // namespace quorvel
