// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SplashScreen.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace quorvel {

SplashScreen::SplashScreen(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  auto* picture = new QLabel(this);
  picture->setPixmap(QPixmap(QStringLiteral(":/splash.png")));
  picture->setGeometry(0, 0, 300, 300);
  setFixedSize(300, 300);
  QTimer::singleShot(kShowMs, this, &QDialog::accept);
}

void SplashScreen::showEvent(QShowEvent* event) {
  // Centred over the main window as the user sees it, title bar included. Qt's own
  // placement of a dialog allows for a frame and title bar this window does not have.
  if (const QWidget* owner = parentWidget()) {
    const QRect over = owner->window()->frameGeometry();
    move(over.x() + (over.width() - width()) / 2, over.y() + (over.height() - height()) / 2);
  }
  QDialog::showEvent(event);
}

void SplashScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape
}

}  // namespace quorvel
