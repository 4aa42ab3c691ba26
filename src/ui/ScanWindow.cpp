// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ScanWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "ui/DialogUnits.h"

namespace quorvel {

ScanWindow::ScanWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QStringLiteral("Scan"));
  UseDialogFont(this);
  setModal(false);
  setFixedSize(DluX(224), DluY(45));

  stop_ = new QPushButton(QStringLiteral("&Stop"), this);
  stop_->setGeometry(DluRect(86, 28, 50, 14));
  stop_->setDefault(true);
  auto* label = new QLabel(QStringLiteral("Directory:"), this);
  QRect labelBox = DluRect(5, 9, 31, 8).adjusted(0, 0, 0, 6);
  // The label is never cut: where the font needs more room the box beside it starts later.
  labelBox.setWidth(std::max(labelBox.width(), label->sizeHint().width()));
  label->setGeometry(labelBox);
  directory_ = new QLineEdit(this);
  directory_->setReadOnly(true);
  QRect box = DluRect(39, 10, 178, 12);
  box.setLeft(std::max(box.left(), labelBox.right() + 4));
  directory_->setGeometry(box);
  connect(stop_, &QPushButton::clicked, this, &ScanWindow::OnStop);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void ScanWindow::SetDirectory(const QString& path) {
  directory_->setText(path);
  directory_->setCursorPosition(0);
}

QString ScanWindow::Directory() const { return directory_->text(); }

void ScanWindow::OnStop() {
  m_bStop = true;
  hide();
}

void ScanWindow::closeEvent(QCloseEvent* event) {
  // Only "&Stop" ends the scan; a window manager's close does nothing.
  event->ignore();
}

}  // namespace quorvel
