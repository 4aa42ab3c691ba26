// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the core tests: a temporary folder, a Host whose answers are
// queued, and a page counter whose results are scripted.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "count/PageCounter.h"
#include "platform/Host.h"
#include "table/FileTable.h"

namespace quorvel::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file below the folder and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
std::string FixturePath(const std::string& name);

// A Host for the core's tests: questions are answered from `answers` (in order), file
// and folder dialogs from `paths`; everything shown is recorded.
class ScriptedHost : public Host {
 public:
  std::deque<Answer> answers;
  std::deque<std::optional<std::string>> paths;
  std::vector<std::string> questions;  // "caption: text"
  std::vector<std::string> messages;   // "caption: text"
  std::vector<std::string> notices;
  std::vector<FileDialogSetup> fileDialogs;
  std::vector<std::string> folderBrowses;  // the initial folder of each browse
  std::vector<std::string> titles;
  std::vector<std::string> opened;  // ShellOpen targets
  bool shellOpenSucceeds = true;
  std::vector<std::string> processingFiles;
  DialogData shown;
  int subFoldersControl = 0;
  bool stopOnNextDialog = false;

  Answer AskYesNoCancel(const std::string& text, const std::string& caption) override;
  Answer AskYesNo(const std::string& text, const std::string& caption) override;
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.push_back(caption + ": " + text);
  }
  void ShowNotice(const std::string& text) override { notices.push_back(text); }
  std::optional<std::string> GetOpenFileName(const FileDialogSetup& setup) override;
  std::optional<std::string> GetSaveFileName(const FileDialogSetup& setup) override;
  std::optional<std::string> BrowseForFolder(const std::string& initialFolder) override;
  void SetWindowTitle(const std::string& title) override { titles.push_back(title); }
  bool ShellOpen(const std::string& target) override {
    opened.push_back(target);
    return shellOpenSucceeds;
  }
  void UpdateData(bool fromControls, DialogData& data) override;
  std::unique_ptr<ProcessingDialog> CreateProcessingDialog() override;

  // Jobs run to their end inside RunJob, with `betweenSlices` after every slice that
  // left a job running (a test's moves in the middle of a job). With `holdJobs`, RunJob
  // keeps the job for the test to drive with RunHeldJobs.
  std::function<void()> betweenSlices;
  // Each slice does one step of its job, so a test sees every state in between.
  std::chrono::milliseconds sliceBudget{0};
  bool holdJobs = false;
  int jobsRun = 0;
  void RunJob(std::unique_ptr<Job> job, std::function<void(JobState)> ended) override;
  // Runs the jobs held so far (and any they start) to their ends.
  void RunHeldJobs();

 private:
  std::deque<std::pair<std::unique_ptr<Job>, std::function<void(JobState)>>> held_;
};

// Results by path: a value below 0 other than -5 settles at Begin (as the signature
// test does); anything else waits `waits` calls of Wait. `outcomes` overrides `results`
// for paths that need a kind of their own (crashed, parser unavailable, ...).
class FakeCounter : public PageCountSource {
 public:
  std::map<std::string, long> results;
  std::map<std::string, CountOutcome> outcomes;
  std::string unavailableReason;
  std::string UnavailableReason() const override { return unavailableReason; }
  int waits = 0;
  int parallelism = 2;
  std::vector<std::string> begun;
  std::vector<std::string> taken;
  int abandoned = 0;
  size_t maxOutstanding = 0;

  // Foresee: taken when `foreseeing`, while fewer than `foreseeRoom` paths foreseen are
  // not begun yet.
  bool foreseeing = false;
  size_t foreseeRoom = SIZE_MAX;
  std::vector<std::string> foreseen;
  bool Foreseeing() override { return foreseeing; }
  bool Foresee(const std::string& path) override {
    if (!foreseeing) return false;
    if (foreseen.size() >= begun.size() && foreseen.size() - begun.size() >= foreseeRoom) {
      return false;
    }
    foreseen.push_back(path);
    return true;
  }

  PendingCount Begin(const std::string& path) override;
  bool IsDone(const PendingCount& count) const override;
  CountOutcome Take(const PendingCount& count) override;
  void Abandon(const PendingCount& count) override;
  void Wait(int ms) override;
  int Parallelism() const override { return parallelism; }

 private:
  struct Job {
    std::string path;
    int waitsLeft;
    std::optional<FileStamp> stamp;
  };
  std::map<std::uint64_t, Job> jobs_;
  std::uint64_t next_ = 1;
};

// The table as text, one line per row, cells separated by '|'; dates left out.
std::string Dump(const FileTable& table);
// Appends a row with the given Use, path and Pages, status "Ready.".
void AddRow(FileTable& table, const std::string& use, const std::string& path,
            const std::string& pages = "");

}  // namespace quorvel::test
