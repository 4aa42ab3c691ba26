// SPDX-License-Identifier: GPL-3.0-or-later
// The Host of the desktop program: message boxes, file dialogs, the main window's data
// exchange, the shared Processing window and the shell.
#pragma once

#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/Host.h"

class QWidget;

namespace quorvel {

class JobDriver;
class ProcessingWindow;
class ScanWindow;

class QtHost final : public Host {
 public:
  // `exchange` moves the dialog data to and from the main window's controls.
  QtHost(QWidget* window, std::function<void(bool, DialogData&)> exchange);
  ~QtHost() override;

  Answer AskYesNoCancel(const std::string& text, const std::string& caption) override;
  Answer AskYesNo(const std::string& text, const std::string& caption) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void ShowNotice(const std::string& text) override;
  std::optional<std::string> GetOpenFileName(const FileDialogSetup& setup) override;
  std::optional<std::string> GetSaveFileName(const FileDialogSetup& setup) override;
  std::optional<std::string> BrowseForFolder(const std::string& initialFolder) override;
  void SetWindowTitle(const std::string& title) override;
  bool ShellOpen(const std::string& target) override;
  void UpdateData(bool fromControls, DialogData& data) override;
  std::unique_ptr<ProcessingDialog> CreateProcessingDialog() override;
  void ShowRunProgress(int done, int total) override;
  std::unique_ptr<ScanDialog> CreateScanDialog() override;
  // The window's event loop drives the job: this returns at once.
  void RunJob(std::unique_ptr<Job> job, std::function<void(JobState)> ended) override;
  // The window is closing: the job under way ends now, without its end's messages.
  void EndJobs();
  // The Scan window of the scan under way, or nullptr.
  ScanWindow* Scan() const { return scan_; }

  // Around a counting run: Stop belongs to the run it was pressed in.
  void RunStarted() override { BeginRun(); }
  void RunEnded() override { EndRun(); }
  void BeginRun();
  void EndRun();
  bool RunActive() const { return runDepth_ > 0; }
  // Stops the run under way, as "&Stop" does.
  void RequestStop();
  ProcessingWindow* Processing() const { return processing_; }

 private:
  friend class SharedProcessingDialog;
  friend class ScanWindowDialog;
  void FileStarted(const std::string& path);
  void FileFinished();
  std::optional<std::string> RunFileDialog(const FileDialogSetup& setup, bool save);
  void ShowNoticeNow(const std::string& text);
  // Notices said inside a job's slice, shown once the slice has returned, with the job
  // held while they are open.
  void ShowHeldNotices();

  QWidget* window_;
  std::function<void(bool, DialogData&)> exchange_;
  ProcessingWindow* processing_;
  QTimer hideTimer_;
  int runDepth_ = 0;
  ScanWindow* scan_ = nullptr;
  QPointer<JobDriver> driver_;
  std::deque<std::string> notices_;
};

// The program's title for framework-style message boxes: the executable's name.
QString ApplicationTitle();

// The name a save dialog gives for the name the user chose: `suffix` is added only to a
// name that has no dot and names nothing yet, never to an existing file or a device.
std::string WithDefaultSuffix(const std::string& path, const std::string& suffix);

}  // namespace quorvel
