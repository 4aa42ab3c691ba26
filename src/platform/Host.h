// SPDX-License-Identifier: GPL-3.0-or-later
// What the core needs of the window system, in slices: questions and notices, file
// dialogs, progress dialogs, the main window's surface, and the shell. Each command
// class takes only the slices it uses; the Qt program, the command line and the tests
// each provide one Host that has them all.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Job.h"

namespace quorvel {

enum class Answer { kYes, kNo, kCancel, kOk };

// The values the main window shows in its controls.
struct DialogData {
  int m_nItems = 0;
  long m_lTotalPages = 0;
  int m_bSubFolders = 0;
};

// Message boxes. Questions and MB_OK messages are owned by the main window and carry
// no icon; notices are the framework kind (caption: the program's name, exclamation).
class Questions {
 public:
  virtual ~Questions() = default;
  virtual Answer AskYesNoCancel(const std::string& text, const std::string& caption) = 0;
  // kYes or kNo.
  virtual Answer AskYesNo(const std::string& text, const std::string& caption) = 0;
  // Text, caption and one OK button.
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  virtual void ShowNotice(const std::string& text) = 0;
};

// One file dialog: its title, filter entries (shown name, patterns separated by ';'),
// the first entry selected, and the suffix added to a name typed without one.
struct FileDialogSetup {
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;
  std::string defaultSuffix;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen path as bytes, or nothing when the user cancelled.
  virtual std::optional<std::string> GetOpenFileName(const FileDialogSetup& setup) = 0;
  virtual std::optional<std::string> GetSaveFileName(const FileDialogSetup& setup) = 0;
  // The folder browser, opened at `initialFolder`; the confirmed (and checked) folder.
  virtual std::optional<std::string> BrowseForFolder(const std::string& /*initialFolder*/) {
    return std::nullopt;
  }
};

// The small "Processing..." window shown while one file is counted.
class ProcessingDialog {
 public:
  virtual ~ProcessingDialog() = default;
  virtual void SetFile(const std::string& path) = 0;
  // "&Stop" was pressed.
  virtual bool StopRequested() const = 0;
};

// The "Scan" window shown while a folder tree is scanned.
class ScanDialog {
 public:
  virtual ~ScanDialog() = default;
  // Shows the folder being listed in the "Directory:" box.
  virtual void SetDirectory(const std::string& path) = 0;
  virtual bool StopRequested() const = 0;
};

class ProgressDialogs {
 public:
  virtual ~ProgressDialogs() = default;
  // May return nullptr: counting goes on without the window.
  virtual std::unique_ptr<ProcessingDialog> CreateProcessingDialog() = 0;
  // Around a counting run: the Processing window belongs to the run it was shown in.
  virtual void RunStarted() {}
  virtual void RunEnded() {}
  // A counting run reached row `done` of `total`; shown as progress where there is room.
  virtual void ShowRunProgress(int /*done*/, int /*total*/) {}
  // May return nullptr: the scan goes on without the window.
  virtual std::unique_ptr<ScanDialog> CreateScanDialog() { return nullptr; }
};

// The main window itself.
class WindowSurface {
 public:
  virtual ~WindowSurface() = default;
  // fromControls: take the check box back into `data`; otherwise show `data`.
  virtual void UpdateData(bool fromControls, DialogData& data) = 0;
  virtual void SetWindowTitle(const std::string& /*title*/) {}
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens a file or an address with the desktop's handler; false when nothing did.
  virtual bool ShellOpen(const std::string& /*target*/) { return false; }
};

class Host : public Questions,
             public FileDialogs,
             public ProgressDialogs,
             public WindowSurface,
             public Shell,
             public JobRunner {
 public:
  ~Host() override = default;
};

}  // namespace quorvel
