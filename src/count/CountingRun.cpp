// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/CountingRun.h"

#include "count/CountAhead.h"
#include "support/CellNumber.h"

namespace quorvel {

namespace {
// How long one wait for the parser lasts before the window is served again.
constexpr int kWaitSliceMs = 10;
}  // namespace

// Walks the table from top to bottom, gets each chosen row's page count from the counter, writes
// the result into its cells and adds good counts to the running total. OnCountFiles drives this:
// it has CountPages wait on a count, then passes the code to WriteRowResult. Window messages are
// pumped along the way, so rows may move or vanish mid-run; a row is therefore found again by its
// key after each pump. A stop or an unavailable parser ends the walk early.
std::string ParserUnavailableMessage(const std::string& reason) {
  std::string text = "The PDF parser cannot run, so no file can be counted.";
  if (!reason.empty()) text += "\n\n" + reason;
  text += "\n\nFiles not counted yet stay \"Ready.\".";
  return text;
}

CountingRun::CountingRun(FileTable& table, Host& host, PageCountSource& counter,
                         const Settings& settings, DialogData& data)
    : table_(table), host_(host), counter_(counter), settings_(settings), data_(data) {}

// Looks at rows marked for use only, so counts left on unmarked rows neither raise the recount
// question nor keep the old total.
bool CountingRun::HasEarlierCount() const {
  for (int row = 0; row < table_.RowCount(); ++row) {
    if (table_.GetCellText(row, kColumnUse) == kUseYes &&
        AtoiCell(table_.GetCellText(row, kColumnPages)) > 0) {
      return true;
    }
  }
  return false;
}

int CountingRun::ValidateWithReader(const std::string& path) {
  if (validator_ == nullptr) return -1;
  return validator_->Validate(settings_.m_strAcrobatPath, path);
}

CountOutcome CountingRun::CountPages(const std::string& path, const PendingCount& pending,
                                     int row) {
  // A count settled at once returns here, before a dialog is created or any message is pumped.
  if (!pending.NeedsParser()) return counter_.Take(pending);
  std::unique_ptr<ProcessingDialog> dialog = host_.CreateProcessingDialog();
  if (dialog) dialog->SetFile(path);
  host_.ShowRunProgress(row, table_.RowCount());
  // The window stays live while the parser works, so Stop can be pressed.
  while (!counter_.IsDone(pending)) {
    counter_.Wait(kWaitSliceMs);
    if (counter_.IsDone(pending)) break;
    host_.PumpMessages();
    if (dialog && dialog->StopRequested()) {
      // Abandon stands in for Take here: the ticket is given up without an outcome.
      counter_.Abandon(pending);
      return CountOutcome::Of(OutcomeKind::kStopped);
    }
  }
  const CountOutcome outcome = counter_.Take(pending);
  // Stop can also be pressed in the last slice before the count ends. The outcome has been taken
  // by then, so it is dropped and nothing is left to abandon.
  if (dialog && dialog->StopRequested()) return CountOutcome::Of(OutcomeKind::kStopped);
  return outcome;
}

// The one place a count becomes the row's Pages and Status texts.
void CountingRun::WriteRowResult(int row, long rc, int valid) {
  std::string text = FormatLong(rc);
  // With validation on, 12 pages and verdict 0 turn into PC_CORRUPT: the invalid text stays in
  // Pages, Status reads corrupt and the total gains nothing. Verdict -1 passes as valid.
  if (settings_.m_bValidate && valid == 0 && rc > 0) {
    text = kPagesInvalid;
    rc = PC_CORRUPT;
  }
  table_.SetCellText(row, kColumnPages, text);
  table_.SetCellText(row, kColumnStatus, std::string(kStatusDone));
  if (rc < 0) {
    table_.SetCellText(row, kColumnStatus, std::string(kStatusInvalid));
    if (rc == PC_CORRUPT) table_.SetCellText(row, kColumnStatus, std::string(kStatusCorrupt));
    if (rc == PC_READ_ERROR) table_.SetCellText(row, kColumnStatus, std::string(kStatusReadError));
    // A verdict of 1 here means the count itself failed, so no page text is left; after a failed
    // validation the invalid text must stay.
    if (valid == 1) table_.SetCellText(row, kColumnPages, std::string());
    return;
  }
  data_.m_lTotalPages += rc;
  host_.UpdateData(false, data_);
  host_.PumpMessages();
}

void CountingRun::ReportParserUnavailable() {
  parserUnavailable_ = true;
  host_.ShowNotice(ParserUnavailableMessage(counter_.UnavailableReason()));
}

void CountingRun::OnCountFiles() {
  if (running_) return;
  running_ = true;
  // Clears the flag on every way out, early returns included; otherwise later runs would be
  // refused.
  struct EndOfRun {
    bool& running;
    ~EndOfRun() { running = false; }
  } endOfRun{running_};
  parserUnavailable_ = false;
  host_.UpdateData(true, data_);
  bool recountAll = false;
  if (!HasEarlierCount()) {
    data_.m_lTotalPages = 0;
  } else {
    switch (host_.AskYesNoCancel(std::string(kRecountQuestion), std::string(kRecountCaption))) {
      case Answer::kCancel: return;
      case Answer::kYes:
        recountAll = true;
        data_.m_lTotalPages = 0;
        break;
      // Any other answer keeps the total, and only rows without a positive count are processed: a
      // total of 12 and a new 5-page file give 17.
      default: break;
    }
  }

  CountAhead ahead(counter_, table_, recountAll);
  for (int j = 0; j < table_.RowCount(); ++j) {
    if (table_.GetCellText(j, kColumnUse) != kUseYes) continue;
    if (AtoiCell(table_.GetCellText(j, kColumnPages)) > 0 && !recountAll) continue;
    const std::string path = table_.GetCellText(j, kColumnFilename);
    const RowKey key = table_.Key(j);
    // Read before the processing text overwrites it, so that the row can be put back if the parser
    // proves unavailable.
    const std::string statusBefore = table_.GetCellText(j, kColumnStatus);

    table_.SetCellText(j, kColumnStatus, std::string(kStatusProcessing));
    host_.RepaintNow();
    host_.PumpMessages();

    // Rows may have been deleted, added or re-sorted while the queue was drained.
    int row = table_.FindRow(key, j);
    const PendingCount pending = ahead.Take(key, path, row < 0 ? j : row);
    const CountOutcome outcome = CountPages(path, pending, row < 0 ? j : row);
    if (outcome.kind == OutcomeKind::kStopped) return;
    if (outcome.kind == OutcomeKind::kParserUnavailable) {
      // Not this file's fault: it goes back to how it was, and the run ends.
      row = table_.FindRow(key, row < 0 ? j : row);
      if (row >= 0) table_.SetCellText(row, kColumnStatus, statusBefore);
      ahead.AbandonAll();
      ReportParserUnavailable();
      return;
    }
    const long rc = outcome.Code();

    // Stays 1 for a failed count, which is what makes WriteRowResult empty the Pages cell.
    int valid = 1;
    if (settings_.m_bValidate && rc > 0) valid = ValidateWithReader(path);

    row = table_.FindRow(key, row < 0 ? j : row);
    if (row < 0) {
      // The row is gone: its result belongs to no other row. Whatever now stands at
      // this position has not been visited yet.
      --j;
      continue;
    }
    WriteRowResult(row, rc, valid);
    if (listener_ != nullptr) {
      listener_->RowCounted(
          row, valid == 0 && rc > 0 ? CountOutcome::Of(OutcomeKind::kDamaged) : outcome);
    }
    // Writing the result may have pumped messages, so the walk resumes from where the row stands
    // now. If it is gone, stepping back one makes the loop's increment land on the row that took
    // its place.
    j = table_.FindRow(key, row);
    if (j < 0) j = row - 1;
  }
  ahead.AbandonAll();
  host_.ShowNotice(std::string(kDoneNotice));
}

}  // namespace quorvel
