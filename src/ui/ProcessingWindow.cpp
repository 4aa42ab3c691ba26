// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ProcessingWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "ui/DialogUnits.h"

namespace quorvel {

// Shows the current file and progress of a run, and turns the Stop button, Escape and the close
// box into one stop request. OnStop only sets a flag and hides the window, so the running work has
// to poll StopRequested. The flag stays set until ClearStop, which must come before the next run.
ProcessingWindow::ProcessingWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QStringLiteral("Processing..."));
  UseDialogFont(this);
  // It does not take the focus when it appears, but a click gives it the keyboard, so
  // that Enter or Space press "&Stop".
  setAttribute(Qt::WA_ShowWithoutActivating);
  setModal(false);
  setFixedSize(DluX(174), DluY(49));

  stop_ = new QPushButton(QStringLiteral("&Stop"), this);
  stop_->setGeometry(DluRect(62, 33, 50, 14));
  stop_->setDefault(true);
  auto* label = new QLabel(QStringLiteral("File:"), this);
  label->setGeometry(DluRect(3, 2, 14, 8).adjusted(0, 0, 0, 6));
  file_ = new QLineEdit(this);
  file_->setReadOnly(true);
  file_->setGeometry(DluRect(21, 2, 149, 12));
  progress_ = new QProgressBar(this);
  progress_->setGeometry(DluRect(3, 18, 168, 10));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  connect(stop_, &QPushButton::clicked, this, &ProcessingWindow::OnStop);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

void ProcessingWindow::SetFile(const QString& path) {
  file_->setText(path);
  // Shows a long path from its start.
  file_->setCursorPosition(0);
}

// Without a positive total the bar stays empty at 0 of 100, because QProgressBar shows a busy
// animation for the range 0 to 0. With 3 of 12 it is a quarter full.
void ProcessingWindow::SetProgress(int done, int total) {
  progress_->setRange(0, total > 0 ? total : 100);
  progress_->setValue(total > 0 ? done : 0);
}

// A close that arrives while the window is hidden must not count as a stop request.
void ProcessingWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (isVisible()) OnStop();
}

void ProcessingWindow::OnStop() {
  m_bStop = true;
  hide();
}

}  // namespace quorvel
