// SPDX-License-Identifier: GPL-3.0-or-later
// The picture shown once over the main window when the program starts: three seconds,
// or until Escape or Enter.
#pragma once

#include <QDialog>

namespace quorvel {

class SplashScreen final : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kShowMs = 3000;
  explicit SplashScreen(QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace quorvel
