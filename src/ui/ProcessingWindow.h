// SPDX-License-Identifier: GPL-3.0-or-later
// The "Processing..." window: the file being counted, the run's progress and "&Stop".
// One window serves a whole run; it never takes the keyboard focus.
#pragma once

#include <QDialog>

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quorvel {

class ProcessingWindow final : public QDialog {
  Q_OBJECT
 public:
  explicit ProcessingWindow(QWidget* parent);

  void SetFile(const QString& path);
  void SetProgress(int done, int total);
  bool StopRequested() const { return m_bStop; }
  void ClearStop() { m_bStop = false; }
  QPushButton* StopButton() const { return stop_; }

 public slots:
  void OnStop();

 protected:
  // Escape is Stop, as it is in the main window.
  void reject() override { OnStop(); }
  // Some window managers (openbox) draw a close box on every titled window, whatever
  // the window asks for: there it stops the run, as "&Stop" does.
  void closeEvent(QCloseEvent* event) override;

 private:
  bool m_bStop = false;
  QLineEdit* file_;
  QProgressBar* progress_;
  QPushButton* stop_;
};

}  // namespace quorvel
