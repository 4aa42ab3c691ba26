// The counting run of the main window ("&Count files in list").
#include "control/PageCountController.h"
#include "count/CountAhead.h"
#include "support/CellNumber.h"

namespace quorvel {

namespace {
// How long one wait for the parser lasts before the window is served again.
constexpr int kWaitSliceMs = 10;
}  // namespace

bool PageCountController::HasEarlierCount() const {
  for (int row = 0; row < table_.RowCount(); ++row) {
    if (table_.GetCellText(row, kColumnUse) == kUseYes &&
        AtoiCell(table_.GetCellText(row, kColumnPages)) > 0) {
      return true;
    }
  }
  return false;
}

int PageCountController::ValidateWithReader(const std::string& path) {
  if (validator_ == nullptr) return -1;
  return validator_->Validate(m_dlgOptions.m_strAcrobatPath, path);
}

long PageCountController::CountPages(const std::string& path, const PendingCount& pending,
                                     int row) {
  if (!pending.NeedsParser()) return pending.early;
  std::unique_ptr<ProcessingDialog> dialog = host_.CreateProcessingDialog();
  if (dialog) dialog->SetFile(path);
  host_.ShowRunProgress(row, table_.RowCount());
  // The window stays live while the parser works, so Stop can be pressed.
  while (!counter_.IsDone(pending)) {
    counter_.Wait(kWaitSliceMs);
    if (counter_.IsDone(pending)) break;
    host_.PumpMessages();
    if (dialog && dialog->StopRequested()) {
      counter_.Abandon(pending);
      return PC_STOPPED;
    }
  }
  const long rc = counter_.Take(pending);
  if (dialog && dialog->StopRequested()) return PC_STOPPED;
  return rc;
}

void PageCountController::WriteRowResult(int row, long rc, int valid) {
  std::string text = FormatLong(rc);
  if (m_dlgOptions.m_bValidate && valid == 0 && rc > 0) {
    text = kPagesInvalid;
    rc = PC_CORRUPT;
  }
  table_.SetCellText(row, kColumnPages, text);
  table_.SetCellText(row, kColumnStatus, std::string(kStatusDone));
  if (rc < 0) {
    table_.SetCellText(row, kColumnStatus, std::string(kStatusInvalid));
    if (rc == PC_CORRUPT) table_.SetCellText(row, kColumnStatus, std::string(kStatusCorrupt));
    if (rc == PC_READ_ERROR) table_.SetCellText(row, kColumnStatus, std::string(kStatusReadError));
    if (valid == 1) table_.SetCellText(row, kColumnPages, std::string());
    return;
  }
  data_.m_lTotalPages += rc;
  UpdateData(false);
  host_.PumpMessages();
}

void PageCountController::OnCountFiles() {
  UpdateData(true);
  bool recountAll = false;
  if (!HasEarlierCount()) {
    data_.m_lTotalPages = 0;
  } else {
    switch (host_.AskYesNoCancel(std::string(kRecountQuestion), std::string(kRecountCaption))) {
      case Answer::kCancel:
        return;
      case Answer::kYes:
        recountAll = true;
        data_.m_lTotalPages = 0;
        break;
      default:
        break;
    }
  }

  CountAhead ahead(counter_, table_, recountAll);
  for (int j = 0; j < table_.RowCount(); ++j) {
    if (table_.GetCellText(j, kColumnUse) != kUseYes) continue;
    if (AtoiCell(table_.GetCellText(j, kColumnPages)) > 0 && !recountAll) continue;
    const std::string path = table_.GetCellText(j, kColumnFilename);
    const RowKey key = table_.Key(j);

    table_.SetCellText(j, kColumnStatus, std::string(kStatusProcessing));
    host_.RepaintNow();
    host_.PumpMessages();

    // Rows may have been deleted, added or re-sorted while the queue was drained.
    int row = table_.FindRow(key, j);
    const PendingCount pending = ahead.Take(key, path, row < 0 ? j : row);
    const long rc = CountPages(path, pending, row < 0 ? j : row);
    if (rc == PC_STOPPED) return;

    int valid = 1;
    if (m_dlgOptions.m_bValidate && rc > 0) valid = ValidateWithReader(path);

    row = table_.FindRow(key, row < 0 ? j : row);
    if (row < 0) {
      // The row is gone: its result belongs to no other row. Whatever now stands at
      // this position has not been visited yet.
      --j;
      continue;
    }
    WriteRowResult(row, rc, valid);
    j = table_.FindRow(key, row);
    if (j < 0) j = row - 1;
  }
  ahead.AbandonAll();
  host_.ShowNotice(std::string(kDoneNotice));
}

}  // namespace quorvel
