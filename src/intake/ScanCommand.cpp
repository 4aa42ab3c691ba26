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
                         WindowSurface& surface)
    : table_(table),
      data_(data),
      settings_(settings),
      questions_(questions),
      dialogs_(dialogs),
      progress_(progress),
      surface_(surface) {}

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
    RemoveNonPdfRows();
  } else if (questions_.AskYesNo(std::string(kRemoveNonPdfQuestion),
                                 std::string(kRemoveNonPdfCaption)) == Answer::kYes) {
    RemoveNonPdfRows();
  }
}

void ScanCommand::ScanChosenFolder(const std::string& folder) {
  surface_.UpdateData(true, data_);
  // The sub-folder choice is taken now; ticking the box during the scan changes nothing.
  const bool subFolders = data_.m_bSubFolders != 0;
  const std::unique_ptr<ScanDialog> dialog = progress_.CreateScanDialog();
  if (settings_.m_bAutoClearBulk) table_.DeleteAllRows();
  StopFlag stop(dialog.get(), abandoned_);
  ScanDirectory(table_, surface_, folder, ScanOptions{subFolders, &stop});
}

// Every row whose file does not start with "%PDF" goes, whatever its Use flag; one pass,
// the row count read again after every deletion (a deletion drains the queue).
void ScanCommand::RemoveNonPdfRows() {
  int removed = 0;
  for (int row = 0; row < table_.RowCount();) {
    if (IsPdfFile(table_.GetCellText(row, kColumnFilename))) {
      ++row;
      continue;
    }
    table_.DeleteRow(row);
    ++removed;
  }
  if (settings_.m_bAutoRemove) return;
  char text[64];
  std::snprintf(text, sizeof text, std::string(kRemovedNotice).c_str(), removed);
  questions_.ShowNotice(text);
}

}  // namespace quorvel
