// SPDX-License-Identifier: GPL-3.0-or-later
// Has an outside PDF reader open a counted file and watches its windows: a small
// error box titled "Adobe Reader" or "Acrobat Reader" marks the file invalid.
#pragma once

#include <functional>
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

class ReaderValidator final : public FileValidator {
 public:
  // `pump` keeps the window live during the waits.
  ReaderValidator(TopLevelWindows* windows, std::function<void()> pump, ReaderTiming timing = {});
  ~ReaderValidator() override;
  ReaderValidator(const ReaderValidator&) = delete;
  ReaderValidator& operator=(const ReaderValidator&) = delete;

  // 1 valid (no error box seen), 0 invalid, -1 the Reader could not be started (or
  // there is no window system to watch it on).
  int ValidateWithReader(const std::string& readerPath, const std::string& path);
  int Validate(const std::string& readerPath, const std::string& path) override {
    return ValidateWithReader(readerPath, path);
  }

  void CloseReaderWindows();
  bool LaunchReader(const std::string& readerPath, const std::string& path);
  bool IsReaderWindowOpen();
  bool CloseReaderErrorBox();
  void DismissAdobeReaderBox();
  void SendEnterKey();

 private:
  void Wait(int ms);
  void ReapFinished();

  TopLevelWindows* windows_;
  std::function<void()> pump_;
  ReaderTiming timing_;
  std::vector<ChildProcess> started_;
};

}  // namespace quorvel
