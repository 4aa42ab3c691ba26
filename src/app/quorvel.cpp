// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>

#include <QApplication>

#include "support/StandardDescriptors.h"
#include "support/Version.h"
#include "ui/MainWindow.h"

// Arguments are not read; settings come from setup.ini in the current folder. Qt is
// given the program's name alone: its own start-up options (-reverse, -style, -platform,
// ...) would otherwise restyle or mirror the window. Its environment variables
// (QT_QPA_PLATFORM and the like) still apply.
int main(int /*argc*/, char** argv) {
  quorvel::EnsureStandardDescriptors();
  ::signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a failed save, reported, not a death
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  // Lets the desktop match the window to the installed entry and its icon.
  QGuiApplication::setDesktopFileName(
      QString::fromUtf8(quorvel::kDesktopFileName.data(), quorvel::kDesktopFileName.size()));
  QCoreApplication::setApplicationVersion(
      QString::fromUtf8(quorvel::kVersionText.data(), quorvel::kVersionText.size()));
  quorvel::MainWindow window;
  window.show();
  return app.exec();
}
