// The Host of the desktop program: message boxes, the main window's data exchange, a
// time-sliced queue drain and the shared Processing window. Answers and notices can be
// queued and recorded, so that tests drive the real window.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Host.h"

class QWidget;

namespace quorvel {

class ProcessingWindow;

class QtHost final : public Host {
 public:
  // `exchange` moves the dialog data to and from the main window's controls.
  QtHost(QWidget* window, std::function<void(bool, DialogData&)> exchange);
  ~QtHost() override;

  Answer AskYesNoCancel(const std::string& text, const std::string& caption) override;
  void ShowNotice(const std::string& text) override;
  void UpdateData(bool fromControls, DialogData& data) override;
  void PumpMessages() override;
  void RepaintNow() override;
  std::unique_ptr<ProcessingDialog> CreateProcessingDialog() override;
  void ShowRunProgress(int done, int total) override;

  // Around a counting run: Stop belongs to the run it was pressed in.
  void BeginRun();
  void EndRun();
  bool RunActive() const { return runDepth_ > 0; }
  // Stops the run under way, as "&Stop" does.
  void RequestStop();
  ProcessingWindow* Processing() const { return processing_; }

  // For tests: answers given instead of showing a question box, and notices recorded
  // instead of shown while autoAcceptNotices is set.
  std::deque<Answer> queuedAnswers;
  bool autoAcceptNotices = false;
  std::vector<std::string> notices;
  std::vector<std::string> questions;

 private:
  friend class SharedProcessingDialog;
  void FileStarted(const std::string& path);
  void FileFinished();

  QWidget* window_;
  std::function<void(bool, DialogData&)> exchange_;
  ProcessingWindow* processing_;
  QTimer hideTimer_;
  QElapsedTimer sinceDrain_;
  int runDepth_ = 0;
};

// The program's title for framework-style message boxes: the executable's name.
QString ApplicationTitle();

}  // namespace quorvel
