// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/ListCommands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "io/AtomicFile.h"
#include "support/MakerInfo.h"
#include "table/FileRow.h"

namespace quorvel {

namespace {
// A slice adds at most this many rows, and fewer when its time is up first.
constexpr std::size_t kRowsPerSlice = 1000;

// "2, 4, 6 and 3 more": the first numbers of a list of `count`.
template <typename Number>
std::string NumberList(const std::vector<Number>& numbers, std::uint64_t count) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(numbers[i]);
  }
  if (count > numbers.size()) out += " and " + std::to_string(count - numbers.size()) + " more";
  return out;
}

std::string Plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What of the file did not reach the table, or "" when everything did.
std::string NotLoadedText(const std::string& path, const ListFileContents& contents,
                          std::size_t loaded, bool stopped) {
  std::string text;
  if (contents.skipped > 0) {
    text += Plural(contents.skipped, "line is", "lines are") + " longer than a path can be (" +
            std::to_string(kListMaxPath) + " bytes) and " +
            (contents.skipped == 1 ? "was" : "were") +
            " not loaded: " + (contents.skipped == 1 ? "line " : "lines ") +
            NumberList(contents.skippedLines, contents.skipped) + ".";
  }
  if (stopped && loaded < contents.rows.size()) {
    if (!text.empty()) text += "\n";
    text += "Loading was stopped: " + std::to_string(loaded) + " of " +
            Plural(contents.rows.size(), "row", "rows") + " loaded.";
  }
  return text.empty() ? text : path + "\n\n" + text;
}

// Adds the rows of a list file that was read already, a slice at a time; "Items:" follows
// the rows as they arrive. A load empties the table in its first slice, so nothing is
// deleted unless the job runs.
class ListLoadJob final : public Job {
 public:
  // `ended` hears how the load ended and whether the table was emptied for it.
  using Ended = std::function<void(JobState, bool cleared)>;
  ListLoadJob(FileTable& table, DialogData& data, Questions& questions, WindowSurface& window,
              std::string path, ListFileContents contents, bool clearFirst, Ended ended)
      : table_(table),
        data_(data),
        questions_(questions),
        window_(window),
        path_(std::move(path)),
        contents_(std::move(contents)),
        clearFirst_(clearFirst),
        ended_(std::move(ended)) {}

  JobState Step(std::chrono::milliseconds budget) override {
    if (stop_) return JobState::kStopped;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    if (clearFirst_) {
      clearFirst_ = false;
      cleared_ = true;
      table_.DeleteAllRows();
    }
    std::vector<ListRow>& rows = contents_.rows;
    const std::size_t end = std::min(rows.size(), next_ + kRowsPerSlice);
    while (next_ < end) {
      ListRow& row = rows[next_++];
      AppendFileRow(table_, row.path, row.use);
      std::string().swap(row.path);  // the table holds it now
      if (std::chrono::steady_clock::now() >= deadline) break;
    }
    ShowItems();
    return next_ < rows.size() ? JobState::kRunning : JobState::kDone;
  }

  void RequestStop() override { stop_ = true; }

  void Finish(JobState state) override {
    ShowItems();
    if (ended_) ended_(state, cleared_);
    const std::string text = NotLoadedText(path_, contents_, next_, state != JobState::kDone);
    if (!text.empty()) questions_.ShowMessage(text, std::string(kListNotFullyLoaded));
  }

 private:
  void ShowItems() {
    data_.m_nItems = table_.RowCount();
    window_.UpdateData(false, data_);
  }

  FileTable& table_;
  DialogData& data_;
  Questions& questions_;
  WindowSurface& window_;
  std::string path_;
  ListFileContents contents_;
  bool clearFirst_;
  Ended ended_;
  bool cleared_ = false;
  bool stop_ = false;
  std::size_t next_ = 0;
};

}  // namespace

ListFiles::ListFiles(FileTable& table, DialogData& data, Questions& questions, FileDialogs& dialogs,
                     WindowSurface& window, JobStarter& jobs)
    : table_(table),
      data_(data),
      questions_(questions),
      dialogs_(dialogs),
      window_(window),
      jobs_(jobs) {}

void ListFiles::LoadOrAppend(bool clearFirst) {
  const std::string caption(clearFirst ? kLoadListCaption : kAppendListCaption);
  // Refused before the dialog: rows arriving in the middle of a run or a scan would mix
  // with its work.
  if (jobs_.JobRunning()) {
    questions_.ShowMessage(std::string(kListBusy), caption);
    return;
  }
  window_.UpdateData(true, data_);
  // The table is emptied only once a file was chosen and read: a cancelled dialog
  // changes nothing.
  const std::optional<std::string> path = dialogs_.GetOpenFileName(ListFileDialogSpec(false));
  if (!path) return;
  ReadListFile(*path, clearFirst);
}

void ListFiles::OnLoadFileList() { LoadOrAppend(true); }

void ListFiles::OnAppendFileList() { LoadOrAppend(false); }

// A list becomes the current one (the one Save writes) only once all its rows are in
// the table: a file that could not be read, or was loaded in part, is never written over
// by the next Save.
void ListFiles::ReadListFile(const std::string& path, bool clearFirst) {
  ListFileContents contents = ReadListRows(path);
  switch (contents.outcome) {
    case ListFileContents::Outcome::kRead: break;
    case ListFileContents::Outcome::kTooLarge:
      questions_.ShowMessage(path + "\n\nA list file is read up to " +
                                 std::to_string(kListMaxBytes >> 20) + " MiB; this one is larger.",
                             std::string(kListReadError));
      return;
    case ListFileContents::Outcome::kCannotOpen:
    case ListFileContents::Outcome::kReadError:
    case ListFileContents::Outcome::kEnded:  // every row is taken
      questions_.ShowMessage(path, std::string(kListReadError));
      return;
  }
  auto job = std::make_unique<ListLoadJob>(
      table_, data_, questions_, window_, path, std::move(contents), clearFirst,
      [this, path](JobState state, bool cleared) { LoadEnded(path, state, cleared); });
  if (!jobs_.StartJob(std::move(job))) {
    questions_.ShowMessage(std::string(kListBusy),
                           std::string(clearFirst ? kLoadListCaption : kAppendListCaption));
  }
}

void ListFiles::LoadEnded(const std::string& path, JobState state, bool cleared) {
  if (state == JobState::kDone) {
    m_strListFile = path;
    UpdateListTitle();
  } else if (cleared) {
    // The table holds part of the new list and nothing of the old one: no list file
    // holds what the table shows.
    m_strListFile.clear();
    window_.SetWindowTitle(std::string(kProgramTitle));
  }
}

void ListFiles::OnSaveFileList() {
  if (table_.RowCount() == 0) {
    questions_.ShowMessage(std::string(kNoFilesToSave), std::string(kSaveErrorCaption));
    return;
  }
  if (m_strListFile.empty()) m_strListFile = kDefaultListFile;
  WriteListFile();
}

void ListFiles::OnSaveAsFileList() {
  if (table_.RowCount() == 0) {
    questions_.ShowMessage(std::string(kNoFilesToSave), std::string(kSaveErrorCaption));
    return;
  }
  const std::optional<std::string> path = dialogs_.GetSaveFileName(ListFileDialogSpec(true));
  if (!path) return;
  m_strListFile = *path;
  UpdateListTitle();
  WriteListFile();
}

void ListFiles::WriteListFile() {
  // A row whose line would read back as another row (or two) would be lost by the next
  // load: nothing is written until every row can be kept, and the user is told which.
  const std::vector<int> unstorable = UnstorableListRows(table_);
  if (!unstorable.empty()) {
    std::vector<int> shown;
    for (std::size_t i = 0; i < unstorable.size() && i < kNumbersShown; ++i) {
      shown.push_back(unstorable[i] + 1);
    }
    const std::uint64_t count = unstorable.size();
    questions_.ShowMessage(
        m_strListFile + "\n\nNothing was saved: " + Plural(count, "row holds", "rows hold") +
            " a file name that a list file cannot keep (a line break in it, a CR at its end, "
            "longer than " +
            std::to_string(kListMaxPath) + " bytes, or a \"~\" in front of a name in use): " +
            (count == 1 ? "row " : "rows ") + NumberList(shown, count) + ".",
        std::string(kSaveErrorCaption));
    return;
  }
  // Written whole and renamed into place: a failure at any step (create, write, flush,
  // close) gets the message of a failed create and leaves the old file as it was.
  if (!WriteFileAtomically(m_strListFile, ListFileBytes(table_))) {
    questions_.ShowMessage(m_strListFile, std::string(kListWriteError));
    return;
  }
  UpdateListTitle();
  questions_.ShowMessage(m_strListFile, std::string(kListSaved));
}

void ListFiles::UpdateListTitle() {
  window_.SetWindowTitle(std::string(kProgramVersionLine) + "  [" + m_strListFile + "]");
}

}  // namespace quorvel
