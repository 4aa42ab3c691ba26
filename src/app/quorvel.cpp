// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>

#include <QApplication>

#include "support/StandardDescriptors.h"
#include "support/Version.h"
#include "ui/MainWindow.h"

// Arguments are not read; settings come from setup.ini in the current folder.
int main(int argc, char** argv) {
  quorvel::EnsureStandardDescriptors();
  ::signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a failed save, reported, not a death
  QApplication app(argc, argv);
  // Lets the desktop match the window to the installed entry and its icon.
  QGuiApplication::setDesktopFileName(
      QString::fromUtf8(quorvel::kDesktopFileName.data(), quorvel::kDesktopFileName.size()));
  QCoreApplication::setApplicationVersion(
      QString::fromUtf8(quorvel::kVersionText.data(), quorvel::kVersionText.size()));
  quorvel::MainWindow window;
  window.show();
  return app.exec();
}
