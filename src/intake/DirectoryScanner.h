// SPDX-License-Identifier: GPL-3.0-or-later
// Fills the file table from a folder tree: one row per file, depth first, each sub folder
// at the place its listing meets it. The walk is resumable: it adds rows for a slice of
// time and returns, so that the window's event loop drives it as a job. Folders are
// listed by descriptor, so names are bytes and deep trees need no long paths; a folder
// is entered once per scan (by device and inode), however often links lead back to it.
// The sizes and dates of regular files are read a little ahead on a second thread; the
// rows are made on the calling thread, in order, as the table's observers expect.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"
#include "platform/Job.h"
#include "table/FileTable.h"

namespace quorvel {

struct ScanOptions {
  explicit ScanOptions(bool enterSubFolders = false, ScanDialog* scanDialog = nullptr)
      : subFolders(enterSubFolders), dialog(scanDialog) {}
  // Enter sub folders (names starting with "." are never entered).
  bool subFolders = false;
  // Shows the folder being listed; its Stop ends the scan. May be null.
  ScanDialog* dialog = nullptr;
  // Another Stop, asked as often as the dialog's (a signal on the command line). May be empty.
  std::function<bool()> stop;
  // Told after each slice of a scan run to its end by ScanDirectory, with the rows added
  // so far. May be empty.
  std::function<void(int rowsAdded)> progress;
  // Rows only for files that start with "%PDF", tested on the open that reads their size
  // and dates (the command line's default): tested afterwards, every file of a tree was
  // opened a second time, one after another, while the workers waited.
  bool onlyPdfFiles = false;
};

// A place the scan could not read, and why (an errno value).
struct ScanProblem {
  std::string path;
  int error = 0;
};

// What a scan did not do, for the user: folders it could not list or enter for a reason
// worth telling (not a lack of permission, nor a folder that has gone), and entries whose
// paths the system cannot take. Every one is counted; the first few are kept.
struct ScanReport {
  static constexpr size_t kListed = 5;
  std::vector<ScanProblem> first;  // at most kListed
  int problems = 0;
  int rowsAdded = 0;
  bool stopped = false;
};

// The problem in plain words ("too many files are open at once").
std::string ScanProblemReason(int error);
// The message the window shows at the end of the scan; empty when there is nothing to tell.
std::string ScanProblemsText(const ScanReport& report);
// One line per problem kept, then one with the count of the others; `showPath` writes a
// path for the terminal.
std::vector<std::string> ScanProblemLines(
    const ScanReport& report, const std::function<std::string(std::string_view)>& showPath);

// The folder and an entry's name joined by "/", every "//" then made one "/" (one pass
// from the left, without overlap): "/" and "a.pdf" give "/a.pdf".
std::string JoinScanPath(std::string_view folder, std::string_view name);

// The walk over one tree. Each Step handles entries for about `budget` (at least one;
// with no budget exactly one, or one folder entered and its first entry) and returns
// whether more remain. Rows always go to the end of the table, so the user may sort,
// move or delete rows between two steps.
class DirectoryScan {
 public:
  DirectoryScan(FileTable& table, std::string folder, ScanOptions options);
  ~DirectoryScan();
  DirectoryScan(const DirectoryScan&) = delete;
  DirectoryScan& operator=(const DirectoryScan&) = delete;

  bool Step(std::chrono::milliseconds budget);
  // Ends the walk before its next entry.
  void RequestStop();
  const ScanReport& Report() const;

 private:
  class Walk;
  std::unique_ptr<Walk> walk_;
};

// The scan as a job: kDone at the end of the tree, kStopped after a Stop. `finished`
// hears the outcome once the folders are closed and the reading thread is gone.
class ScanJob final : public Job {
 public:
  using Finished = std::function<void(JobState, const ScanReport&)>;
  ScanJob(FileTable& table, std::string folder, ScanOptions options, Finished finished);
  ~ScanJob() override;

  JobState Step(std::chrono::milliseconds budget) override;
  void RequestStop() override;
  void Finish(JobState state) override;

 private:
  std::unique_ptr<DirectoryScan> scan_;
  Finished finished_;
};

// The whole scan at once (the command line): slices until the end or a stop, with
// `options.progress` between them. A folder that cannot be listed adds nothing.
ScanReport ScanDirectory(FileTable& table, const std::string& folder, const ScanOptions& options);

}  // namespace quorvel
