// SPDX-License-Identifier: GPL-3.0-or-later
// The "Scan" window: the folder being listed and "&Stop". Made for one scan and
// destroyed with it; it has no close button and Escape does not close it.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quorvel {

class ScanWindow final : public QDialog {
  Q_OBJECT
 public:
  explicit ScanWindow(QWidget* parent);

  // The "Directory:" box.
  void SetDirectory(const QString& path);
  QString Directory() const;
  bool StopRequested() const { return m_bStop; }
  QPushButton* StopButton() const { return stop_; }

 public slots:
  void OnStop();

 protected:
  // Escape is Stop, as it is in the main window.
  void reject() override { OnStop(); }
  void closeEvent(QCloseEvent* event) override;

 private:
  bool m_bStop = false;
  QLineEdit* directory_;
  QPushButton* stop_;
};

}  // namespace quorvel
