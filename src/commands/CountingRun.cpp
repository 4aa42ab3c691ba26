// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CountingRun.h"

#include <memory>
#include <optional>
#include <vector>

#include "commands/CountAhead.h"
#include "support/CellNumber.h"

namespace quorvel {

std::string ParserUnavailableMessage(const std::string& reason) {
  std::string text = "The PDF parser cannot run, so no file can be counted.";
  if (!reason.empty()) text += "\n\n" + reason;
  text += "\n\nFiles not counted yet stay \"Ready.\".";
  return text;
}

std::string ReaderUnavailableMessage(const std::string& reason) {
  return reason + "\n\nThe files of this run are counted without the Reader's check.";
}

// One run over the rows. It takes the keys of the table's rows in their order when it
// starts and the keys of rows added later as they come, and reaches each in turn: a row
// that was sorted or moved meanwhile is still counted, one that was deleted is passed
// over, and each result lands on its own row wherever it stands by then.
class CountingJob final : public Job, private FileTableObserver {
 public:
  CountingJob(CountingRun& run, bool recountAll)
      : run_(run),
        table_(run.table_),
        settings_(run.settings_),
        recountAll_(recountAll),
        ahead_(run.counter_, run.table_, order_, [this](int row) { return Eligible(row); }),
        shownPages_(run.data_.m_lTotalPages),
        shownItems_(run.data_.m_nItems) {
    order_.reserve(static_cast<size_t>(table_.RowCount()));
    for (int row = 0; row < table_.RowCount(); ++row) order_.push_back(table_.Key(row));
    table_.AddObserver(this);
    run_.counter_.SetFactsWanted(settings_.WantedFacts());
    run_.running_ = true;
    run_.parserUnavailable_ = false;
    if (run_.validator_ != nullptr) run_.validator_->NewRun();
    run_.host_.RunStarted();
  }

  ~CountingJob() override { EndRun(); }

  JobState Step(std::chrono::milliseconds budget) override {
    const JobState state = Run(budget);
    // The totals are shown once per slice: a box re-laid out for every row of a run
    // answered from the cache took as long as the run itself.
    ShowTotals();
    return state;
  }

  JobState Run(std::chrono::milliseconds budget) {
    const auto until = std::chrono::steady_clock::now() + budget;
    do {
      if (stop_ || (current_ && current_->dialog && current_->dialog->StopRequested())) {
        return JobState::kStopped;
      }
      if (!current_) {
        if (!TakeNextRow()) return JobState::kDone;
        continue;
      }
      if (const std::optional<JobState> ended = MoveCurrentOn()) return *ended;
      // Waiting for the parser or the Reader: the driver wakes us when it answers.
      if (current_) break;
    } while (std::chrono::steady_clock::now() < until);
    return JobState::kRunning;
  }

  void RequestStop() override { stop_ = true; }

  JobWakeup NextWakeup() const override {
    JobWakeup wakeup;
    if (current_ && current_->validating) {
      wakeup.timeoutMs = run_.validator_->NextPollMs();
      return wakeup;
    }
    if (!current_ || run_.counter_.IsDone(current_->pending)) return wakeup;  // at once
    run_.counter_.AddWakeup(wakeup);
    // The Processing window's Stop is a flag, looked at every so often.
    if (current_->dialog && (wakeup.timeoutMs < 0 || wakeup.timeoutMs > 100)) {
      wakeup.timeoutMs = 100;
    }
    return wakeup;
  }

  void Finish(JobState state) override {
    ShowTotals();
    // Nothing of the run stays behind the "Done." box: not the Processing window, not
    // a worker still busy with a file nobody wants.
    EndRun();
    if (state == JobState::kDone) run_.host_.ShowNotice(std::string(kDoneNotice));
  }

 private:
  struct Current {
    RowKey key = 0;
    size_t position = 0;
    int row = 0;  // where it was last seen
    std::string path;
    std::string statusBefore;
    PendingCount pending;
    std::unique_ptr<ProcessingDialog> dialog;
    bool validating = false;
    CountOutcome outcome;
  };

  // Once, at the end or when the run is dropped.
  void EndRun() {
    if (ended_) return;
    ended_ = true;
    table_.RemoveObserver(this);
    if (current_ && !current_->validating) run_.counter_.Abandon(current_->pending);
    current_.reset();
    ahead_.AbandonAll();
    // Whatever the workers still have of this run is of no use to anyone.
    run_.counter_.DropAbandonedWork();
    run_.running_ = false;
    run_.host_.RunEnded();
  }

  // The totals follow the rows (the controller keeps them); shown when they changed.
  void ShowTotals() {
    if (run_.data_.m_lTotalPages == shownPages_ && run_.data_.m_nItems == shownItems_) return;
    shownPages_ = run_.data_.m_lTotalPages;
    shownItems_ = run_.data_.m_nItems;
    run_.host_.UpdateData(false, run_.data_);
  }

  void RowsInserted(int first, int last) override {
    // Reached after the rows the run already knows, in the order they came.
    for (int row = first; row <= last; ++row) order_.push_back(table_.Key(row));
  }

  void RowsDeleted(int, int) override { rowsWentAway_ = true; }

  bool Eligible(int row) const {
    if (table_.GetCellText(row, kColumnUse) != kUseYes) return false;
    return recountAll_ || AtoiCell(table_.GetCellText(row, kColumnPages)) <= 0;
  }

  // The next row to count, its status "Processing" and its count under way.
  bool TakeNextRow() {
    while (next_ < order_.size()) {
      const size_t position = next_++;
      const RowKey key = order_[position];
      const int row = table_.FindRow(key);
      if (row < 0 || !Eligible(row)) continue;
      auto current = std::make_unique<Current>();
      current->key = key;
      current->position = position;
      current->row = row;
      current->path = table_.GetCellText(row, kColumnFilename);
      current->statusBefore = table_.GetCellText(row, kColumnStatus);
      current->pending = ahead_.Take(key, current->path, position);
      // A row settled at once (a remembered count) would show "Processing" for no time at
      // all; writing it anyway cost a cell update a row.
      if (current->pending.NeedsParser()) {
        table_.SetCellText(row, kColumnStatus, std::string(kStatusProcessing));
        current->dialog = run_.host_.CreateProcessingDialog();
        if (current->dialog) current->dialog->SetFile(current->path);
        // How far the run has got, whatever the table's order is by now.
        run_.host_.ShowRunProgress(static_cast<int>(position), static_cast<int>(order_.size()));
      }
      current_ = std::move(current);
      return true;
    }
    return false;
  }

  // Moves the current row's count along; a state when the run ends here.
  std::optional<JobState> MoveCurrentOn() {
    current_->row = table_.FindRow(current_->key, current_->row);
    if (current_->row < 0) {
      // The row is gone: its count is of no use to any other row (a count already taken
      // for the Reader's check has nothing left to abandon).
      if (!current_->validating) run_.counter_.Abandon(current_->pending);
      current_.reset();
    }
    if (rowsWentAway_) {
      rowsWentAway_ = false;
      ahead_.ForgetGoneRows();
      // A file whose row is gone may be one that never ends (a worker spinning on it
      // until its time limit): given up now, not when the run ends.
      run_.counter_.GiveUpAbandoned();
    }
    if (!current_) return std::nullopt;
    Current& c = *current_;
    if (c.validating) return PollReader();
    // Answers come in batches: most rows find theirs already here, and only a row that
    // waits costs a look at the workers.
    if (!run_.counter_.IsDone(c.pending)) {
      run_.counter_.Wait(0);
      if (!run_.counter_.IsDone(c.pending)) return std::nullopt;
    }
    c.outcome = run_.counter_.Take(c.pending);
    c.dialog.reset();
    if (c.outcome.kind == OutcomeKind::kParserUnavailable) {
      // Not this file's fault: it goes back to how it was, and the run ends.
      table_.SetCellText(c.row, kColumnStatus, c.statusBefore);
      current_.reset();
      ahead_.AbandonAll();
      run_.ReportParserUnavailable();
      return JobState::kFailed;
    }
    if (settings_.m_bValidate && c.outcome.Code() > 0 && run_.validator_ != nullptr) {
      c.validating = true;
      // The Reader's check takes seconds: a remembered count shows it is under way too.
      if (!c.pending.NeedsParser()) {
        table_.SetCellText(c.row, kColumnStatus, std::string(kStatusProcessing));
      }
      run_.validator_->Begin(settings_.m_strAcrobatPath, c.path);
      return PollReader();
    }
    Settle(run_.validator_ == nullptr || !settings_.m_bValidate || c.outcome.Code() <= 0 ? 1 : -1);
    return std::nullopt;
  }

  std::optional<JobState> PollReader() {
    FileValidator& validator = *run_.validator_;
    if (!validator.Poll()) return std::nullopt;
    const std::string problem = validator.Unavailable();
    if (!problem.empty() && !readerProblemTold_) {
      readerProblemTold_ = true;
      const std::string text = ReaderUnavailableMessage(problem);
      if (run_.listener_ != nullptr) run_.listener_->RunNote(text);
      run_.host_.ShowNotice(text);
    }
    current_->row = table_.FindRow(current_->key, current_->row);
    if (current_->row < 0) {
      current_.reset();
      return std::nullopt;
    }
    Settle(validator.Verdict());
    return std::nullopt;
  }

  // The one place a count becomes the row's Pages and Status texts.
  void Settle(int valid) {
    Current& c = *current_;
    long rc = c.outcome.Code();
    // Without a validator every file counts as valid (-1) when VALIDATE is on.
    if (settings_.m_bValidate && rc > 0 && run_.validator_ == nullptr) valid = -1;
    const int row = c.row;
    std::string text = FormatLong(rc);
    if (settings_.m_bValidate && valid == 0 && rc > 0) {
      text = kPagesInvalid;
      rc = PC_CORRUPT;
    }
    // The facts go with the count that read them; a count that read none (or failed)
    // leaves no facts of an earlier one behind.
    table_.SetFacts(row, rc >= 0 ? c.outcome.facts : nullptr);
    table_.SetCellText(row, kColumnPages, text);
    table_.SetCellText(row, kColumnStatus, std::string(kStatusDone));
    if (rc < 0) {
      table_.SetCellText(row, kColumnStatus, std::string(kStatusInvalid));
      if (rc == PC_CORRUPT) table_.SetCellText(row, kColumnStatus, std::string(kStatusCorrupt));
      if (rc == PC_READ_ERROR) {
        table_.SetCellText(row, kColumnStatus, std::string(kStatusReadError));
      }
      if (valid == 1) table_.SetCellText(row, kColumnPages, std::string());
    }
    const CountOutcome told =
        valid == 0 && c.outcome.Code() > 0 ? CountOutcome::Of(OutcomeKind::kDamaged) : c.outcome;
    current_.reset();
    if (run_.listener_ != nullptr) run_.listener_->RowCounted(row, told);
  }

  CountingRun& run_;
  FileTable& table_;
  const Settings settings_;  // as they were when the run started
  const bool recountAll_;
  std::vector<RowKey> order_;
  size_t next_ = 0;
  CountAhead ahead_;
  std::unique_ptr<Current> current_;
  bool stop_ = false;
  bool rowsWentAway_ = false;
  bool readerProblemTold_ = false;
  long shownPages_;
  int shownItems_;
  bool ended_ = false;
};

CountingRun::CountingRun(FileTable& table, Host& host, PageCountSource& counter,
                         const Settings& settings, DialogData& data, JobStarter& jobs)
    : table_(table),
      host_(host),
      counter_(counter),
      settings_(settings),
      data_(data),
      jobs_(jobs) {}

bool CountingRun::HasEarlierCount() const {
  for (int row = 0; row < table_.RowCount(); ++row) {
    if (table_.GetCellText(row, kColumnUse) == kUseYes &&
        AtoiCell(table_.GetCellText(row, kColumnPages)) > 0) {
      return true;
    }
  }
  return false;
}

void CountingRun::ReportParserUnavailable() {
  parserUnavailable_ = true;
  host_.ShowNotice(ParserUnavailableMessage(counter_.UnavailableReason()));
}

void CountingRun::OnCountFiles() {
  // One job at a time: a second run would count the same rows again into one total.
  if (jobs_.JobRunning()) return;
  parserUnavailable_ = false;
  host_.UpdateData(true, data_);
  bool recountAll = false;
  // The Pages total is not set here: it is the sum of the rows' counts, and follows
  // each row as its count is written.
  if (HasEarlierCount()) {
    switch (host_.AskYesNoCancel(std::string(kRecountQuestion), std::string(kRecountCaption))) {
      case Answer::kCancel: return;
      case Answer::kYes: recountAll = true; break;
      default: break;
    }
  }
  // The question is modal, but a job may have been started from elsewhere meanwhile.
  if (jobs_.JobRunning()) return;
  jobs_.StartJob(std::make_unique<CountingJob>(*this, recountAll));
}

}  // namespace quorvel
