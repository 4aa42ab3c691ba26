// SPDX-License-Identifier: GPL-3.0-or-later
// Scans a folder tree into the shown main window through "&Scan Directories for Files"
// (sub folders on, the removal question answered No) and prints the time the command
// took. Run it under an X server (bench/scan-bench.sh does).
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>

#include "ui/DialogHook.h"
#include "ui/MainWindow.h"

namespace {
// CPU seconds of this process so far: on a busy machine the wall clock says little.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: quorvel-scan-bench FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  quorvel::MainWindowOptions options;
  options.showSplash = false;
  quorvel::MainWindow window(options);
  quorvel::SetDialogHook([&folder](const quorvel::DialogRequest& request) {
    quorvel::DialogReply reply;
    if (request.kind == quorvel::DialogRequest::Kind::kFolder) reply.path = folder;
    reply.answer = quorvel::Answer::kNo;
    return std::optional<quorvel::DialogReply>(reply);
  });
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.SubFoldersBox()->setChecked(true);

  QElapsedTimer clock;
  const double cpuBefore = CpuSeconds();
  clock.start();
  window.ActionFor(quorvel::kCmdScanDirectories)->trigger();
  // The scan is a job the event loop drives; the command has only started it.
  while (window.Controller().Scan().Scanning() || window.Controller().JobRunning()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QApplication::processEvents();
  const double seconds = clock.nsecsElapsed() / 1e9;
  const double cpu = CpuSeconds() - cpuBefore;
  std::printf("window: scanned %d files in %.3f s (%.0f files/s)\n", window.Table().RowCount(),
              seconds, window.Table().RowCount() / seconds);
  std::printf("WINDOW_SCAN_SECONDS=%.3f\nWINDOW_SCAN_CPU=%.3f\nWINDOW_SCAN_ROWS=%d\n", seconds, cpu,
              window.Table().RowCount());
  return 0;
}
