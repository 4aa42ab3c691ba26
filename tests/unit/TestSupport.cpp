// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "count/CountCache.h"
#include "platform/JobLoop.h"

namespace quorvel::test {

// Backs the unit tests with a throwaway folder, a host that replays queued answers and a counter
// that replays scripted results. The host records what it was asked, and a question or dialog that
// finds its queue empty fails the test. A job runs to its end inside RunJob or waits in held_ for
// RunHeldJobs. The counter hands out a ticket in Begin, counts it down in Wait and retires it in
// Take or Abandon.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have made the folder read-only, which would keep its entries from being removed.
  // The error_code overloads keep file system errors from throwing out of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string file = path_ + "/" + name;
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  return file;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FixturePath(const std::string& name) {
  return std::string(QUORVEL_FIXTURES) + "/" + name;
}

Answer ScriptedHost::AskYesNoCancel(const std::string& text, const std::string& caption) {
  questions.push_back(caption + ": " + text);
  if (answers.empty()) {
    ADD_FAILURE() << "unexpected question: " << text;
    // ADD_FAILURE does not stop the test, so the caller still needs an answer.
    return Answer::kCancel;
  }
  const Answer a = answers.front();
  answers.pop_front();
  return a;
}

Answer ScriptedHost::AskYesNo(const std::string& text, const std::string& caption) {
  const Answer a = AskYesNoCancel(text, caption);
  // Both kinds of question share one queue, so a queued kCancel, or an empty queue, comes out as
  // kNo here.
  return a == Answer::kYes ? Answer::kYes : Answer::kNo;
}

namespace {
std::optional<std::string> NextPath(std::deque<std::optional<std::string>>& paths) {
  // A queued nullopt is returned without a failure; only an empty queue records one. All three
  // dialogs draw on this queue, so paths must be queued in the order the dialogs open.
  if (paths.empty()) {
    ADD_FAILURE() << "unexpected file or folder dialog";
    return std::nullopt;
  }
  std::optional<std::string> path = paths.front();
  paths.pop_front();
  return path;
}
}  // namespace

std::optional<std::string> ScriptedHost::GetOpenFileName(const FileDialogSetup& setup) {
  fileDialogs.push_back(setup);
  return NextPath(paths);
}

std::optional<std::string> ScriptedHost::GetSaveFileName(const FileDialogSetup& setup) {
  fileDialogs.push_back(setup);
  return NextPath(paths);
}

std::optional<std::string> ScriptedHost::BrowseForFolder(const std::string& initialFolder) {
  folderBrowses.push_back(initialFolder);
  return NextPath(paths);
}

void ScriptedHost::UpdateData(bool fromControls, DialogData& data) {
  if (fromControls) {
    // Only this field is read back; the rest of data keeps its values.
    data.m_bSubFolders = subFoldersControl;
  } else {
    shown = data;
  }
}

void ScriptedHost::RunJob(std::unique_ptr<Job> job, std::function<void(JobState)> ended) {
  if (holdJobs) {
    held_.emplace_back(std::move(job), std::move(ended));
    return;
  }
  ++jobsRun;
  RunJobToEnd(
      std::move(job), ended,
      [this] {
        // Tested on every call because calling an empty std::function throws.
        if (betweenSlices) betweenSlices();
      },
      sliceBudget);
}

void ScriptedHost::RunHeldJobs() {
  const bool hold = holdJobs;
  // With holdJobs still set, RunJob would put each job straight back into held_ and the loop would
  // never end.
  holdJobs = false;
  while (!held_.empty()) {
    auto [job, ended] = std::move(held_.front());
    // Popped before it runs, so the queue no longer holds a moved-from entry while the job is
    // working.
    held_.pop_front();
    RunJob(std::move(job), std::move(ended));
  }
  holdJobs = hold;
}

namespace {
class FakeDialog : public ProcessingDialog {
 public:
  FakeDialog(ScriptedHost& host, bool stop) : host_(host), stop_(stop) {}
  void SetFile(const std::string& path) override { host_.processingFiles.push_back(path); }
  bool StopRequested() const override { return stop_; }

 private:
  ScriptedHost& host_;
  bool stop_;
};
}  // namespace

std::unique_ptr<ProcessingDialog> ScriptedHost::CreateProcessingDialog() {
  const bool stop = stopOnNextDialog;
  // One request stops one dialog; later ones run on unless the flag is set again.
  stopOnNextDialog = false;
  return std::make_unique<FakeDialog>(*this, stop);
}

PendingCount FakeCounter::Begin(const std::string& path) {
  begun.push_back(path);
  PendingCount count;
  auto it = results.find(path);
  long result = it == results.end() ? PC_READ_ERROR : it->second;
  // The 0 only gets the path past the early return; Take reads outcomes first and never reports
  // it.
  if (outcomes.count(path) != 0) result = 0;  // always through the parser
  if (result < 0 && result != PC_CORRUPT) {
    count.early = result;
    return count;
  }
  count.ticket = next_++;
  // As the worker does on its open: the stamp of the file before its count.
  jobs_[count.ticket] = Job{path, waits, StampOfFile(path)};
  // Measured after the insert: Begin, Begin, Take, Begin gives sizes 1, 2, 1, 2 and a peak of 2.
  maxOutstanding = std::max(maxOutstanding, jobs_.size());
  return count;
}

bool FakeCounter::IsDone(const PendingCount& count) const {
  if (!count.NeedsParser()) return true;
  auto it = jobs_.find(count.ticket);
  // With waits at 0 a ticket is done at once, with 2 after two Wait calls. A ticket already taken
  // or abandoned is never done.
  return it != jobs_.end() && it->second.waitsLeft <= 0;
}

CountOutcome FakeCounter::Take(const PendingCount& count) {
  if (!count.NeedsParser()) return OutcomeFromCode(count.early);
  auto it = jobs_.find(count.ticket);
  if (it == jobs_.end()) return CountOutcome::Of(OutcomeKind::kDamaged);
  // Copied out because the erase below destroys the job.
  const std::string path = it->second.path;
  const std::optional<FileStamp> stamp = it->second.stamp;
  jobs_.erase(it);
  taken.push_back(path);
  CountOutcome outcome;
  if (auto o = outcomes.find(path); o != outcomes.end()) {
    outcome = o->second;
  } else {
    // The script is read now, not at Begin, so an entry removed in between makes at() throw.
    outcome = OutcomeFromCode(results.at(path));
  }
  // A scripted outcome may bring a stamp of its own (a file changed before it was opened).
  // Endings the worker does not answer itself (a crash, a time-out, ...) bring none.
  const bool answered = outcome.IsCounted() || outcome.kind == OutcomeKind::kNotPdf ||
                        outcome.kind == OutcomeKind::kDamaged ||
                        outcome.kind == OutcomeKind::kPasswordRequired ||
                        (outcome.kind == OutcomeKind::kReadError && !outcome.notOpened);
  if (answered && !outcome.stamp) outcome.stamp = stamp;
  return outcome;
}

void FakeCounter::Abandon(const PendingCount& count) {
  // Erase returns 0 for a ticket already gone, so it is not counted twice.
  if (count.NeedsParser() && jobs_.erase(count.ticket) != 0) ++abandoned;
}

void FakeCounter::Wait(int) {
  // Time plays no part: each call moves every outstanding job one step, below zero too.
  for (auto& [ticket, job] : jobs_) --job.waitsLeft;
}

std::string Dump(const FileTable& table) {
  std::string out;
  for (int row = 0; row < table.RowCount(); ++row) {
    for (FileColumn c : {kColumnUse, kColumnFilename, kColumnStatus, kColumnPages}) {
      if (c != kColumnUse) out += '|';
      out += table.GetCellText(row, c);
    }
    out += '\n';
  }
  return out;
}

void AddRow(FileTable& table, const std::string& use, const std::string& path,
            const std::string& pages) {
  RowCells cells;
  cells[kColumnUse] = use;
  cells[kColumnFilename] = path;
  cells[kColumnFileSize] = "0";
  cells[kColumnStatus] = std::string(kStatusReady);
  cells[kColumnPages] = pages;
  table.InsertRow(table.RowCount(), std::move(cells));
}

}  // namespace quorvel::test
