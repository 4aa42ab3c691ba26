// SPDX-License-Identifier: GPL-3.0-or-later
// Has an outside PDF reader open a counted file and watches its windows: a small
// error box titled "Adobe Reader" or "Acrobat Reader" marks the file invalid.
#pragma once

#include <string>
#include <vector>

#include "count/FileValidator.h"
#include "platform/TopLevelWindows.h"
#include "support/Spawn.h"

namespace quorvel {

struct ReaderTiming {
  int pollMs = 100;             // between two looks at the window list
  int appearPolls = 50;         // waiting for the Reader to show a window
  int watchPolls = 50;          // watching it for an error box
  int keyPauseMs = 5;           // before the Enter key
  int errorBoxMaxHeight = 220;  // an error box is lower than this
};

// The check of one file, step by step: close any Reader window left over, start the
// Reader on the file, wait for its window, watch it for an error box, close it. Each
// Poll does one step and says when the next is due, so the run never waits inside it.
class ReaderValidator final : public FileValidator {
 public:
  explicit ReaderValidator(TopLevelWindows* windows, ReaderTiming timing = {});
  ~ReaderValidator() override;
  ReaderValidator(const ReaderValidator&) = delete;
  ReaderValidator& operator=(const ReaderValidator&) = delete;

  void NewRun() override;
  void Begin(const std::string& readerPath, const std::string& path) override;
  bool Poll() override;
  // 1 valid (no error box seen), 0 invalid, -1 the Reader could not be started (or
  // there is no window system to watch it on).
  int Verdict() const override { return verdict_; }
  int NextPollMs() const override;
  std::string Unavailable() const override { return unavailable_; }

  void CloseReaderWindows();
  // 0 when started, else the errno of the failed start.
  int LaunchReader(const std::string& readerPath, const std::string& path);
  bool IsReaderWindowOpen();
  bool CloseReaderErrorBox();
  void DismissAdobeReaderBox();
  void SendEnterKey();

 private:
  enum class Step { kIdle, kLaunch, kAppear, kWatch, kDone };
  void ReapFinished();
  void Settle(int verdict);

  TopLevelWindows* windows_;
  ReaderTiming timing_;
  std::vector<ChildProcess> started_;
  Step step_ = Step::kIdle;
  std::string readerPath_;
  std::string path_;
  int polls_ = 0;
  int verdict_ = -1;
  std::string unavailable_;
};

// The words for a Reader that failed to start with `error` (an errno value).
std::string ReaderStartProblem(const std::string& readerPath, int error);

}  // namespace quorvel
