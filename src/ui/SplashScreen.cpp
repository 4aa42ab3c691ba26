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

void SplashScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape
}

}  // namespace quorvel
