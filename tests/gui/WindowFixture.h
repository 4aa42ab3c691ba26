// SPDX-License-Identifier: GPL-3.0-or-later
// What window tests set up again and again: a shown main window that counts with the test
// worker, and a stand-in for xdg-open that logs what the desktop was asked to open.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>
#include <QWidget>
#include <memory>

#include "DialogRecorder.h"
#include "ui/MainWindow.h"

namespace quorvel::test {

// Every window test sends keys and clicks to a window it expects to see and to have the
// keyboard: one that is not shown or active would make its checks meaningless, so the test
// program ends at once, saying why. The ceilings only guard against hanging: a busy
// machine is slow to hand the keyboard over.
inline void RequireShownAndActive(QWidget* window) {
  if (!QTest::qWaitForWindowExposed(window, 60000)) qFatal("the window was never shown");
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window, 60000)) qFatal("the window never got the keyboard");
}

// A new recorder answers the window's dialogs (one hook at a time: the old one goes first).
// No splash; the test worker unless `options` names another.
inline std::unique_ptr<MainWindow> MakeShownWindow(std::unique_ptr<DialogRecorder>& dialogs,
                                                   MainWindowOptions options = {}) {
  options.showSplash = false;
  if (options.workerPath.empty()) options.workerPath = QUORVEL_TEST_WORKER;
  auto window = std::make_unique<MainWindow>(options);
  dialogs.reset();
  dialogs = std::make_unique<DialogRecorder>();
  window->show();
  RequireShownAndActive(window.get());
  return window;
}

// Puts an xdg-open into `folder`/bin, first on PATH before the desktop services look for
// one; it appends its arguments and a newline to the log whose path is returned, then
// exits with the status SetFakeXdgOpenExit chose (0 unless chosen).
inline QString InstallFakeXdgOpen(const QString& folder) {
  const QString bin = folder + QStringLiteral("/bin");
  QDir().mkpath(bin);
  const QString log = folder + QStringLiteral("/xdg-open.log");
  const QString exitFile = folder + QStringLiteral("/xdg-open.exit");
  QFile script(bin + QStringLiteral("/xdg-open"));
  if (script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(log) + "'\n" +
                 "exit $(cat '" + QFile::encodeName(exitFile) + "' 2>/dev/null || echo 0)\n");
    script.close();
  }
  QFile::setPermissions(script.fileName(), QFile::ExeOwner | QFile::ReadOwner);
  qputenv("PATH", (bin + QLatin1Char(':')).toUtf8() + qgetenv("PATH"));
  return log;
}

// The status the fake xdg-open of `folder` exits with from now on.
inline void SetFakeXdgOpenExit(const QString& folder, int status) {
  QFile file(folder + QStringLiteral("/xdg-open.exit"));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QByteArray::number(status));
}

}  // namespace quorvel::test
