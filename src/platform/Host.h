// What the core needs of the window system: questions and notices, the dialog data
// exchange, queue draining, repaints and the Processing window. The Qt program, the
// command-line tool and the tests each provide one.
#pragma once

#include <memory>
#include <string>

namespace quorvel {

enum class Answer { kYes, kNo, kCancel, kOk };

// The values the main window shows in its controls.
struct DialogData {
  int m_nItems = 0;
  long m_lTotalPages = 0;
  int m_bSubFolders = 0;
};

// The small "Processing..." window shown while one file is counted.
class ProcessingDialog {
 public:
  virtual ~ProcessingDialog() = default;
  virtual void SetFile(const std::string& path) = 0;
  // "&Stop" was pressed.
  virtual bool StopRequested() const = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // A question box owned by the main window, no icon, Yes/No/Cancel.
  virtual Answer AskYesNoCancel(const std::string& text, const std::string& caption) = 0;
  // A framework-style notice with an OK button; its caption is the program's name.
  virtual void ShowNotice(const std::string& text) = 0;

  // fromControls: take the check box back into `data`; otherwise show `data`.
  virtual void UpdateData(bool fromControls, DialogData& data) = 0;
  // Handles what is waiting in the queue and returns; never blocks.
  virtual void PumpMessages() = 0;
  // Repaints the main window at once.
  virtual void RepaintNow() = 0;

  // May return nullptr: counting goes on without the window.
  virtual std::unique_ptr<ProcessingDialog> CreateProcessingDialog() = 0;
  // A counting run reached row `done` of `total`; shown as progress where there is room.
  virtual void ShowRunProgress(int /*done*/, int /*total*/) {}
};

}  // namespace quorvel
