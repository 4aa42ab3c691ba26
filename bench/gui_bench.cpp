// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the real main window: appends the files named in a list (one path per line),
// presses "&Count files in list" and times the run; then times appending 100,000 rows
// with the window shown. Run it under an X server (bench/gui-bench.sh does).
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "table/FileRow.h"
#include "ui/DialogHook.h"
#include "ui/MainWindow.h"
#include "ui/QtHost.h"

namespace {

// This process's user and system time: the window's own share, not its parser processes'.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: quorvel-gui-bench FILE-LIST [ROWS]\n");
    return 2;
  }
  std::vector<std::string> files;
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) files.push_back(line);
  }
  const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;

  quorvel::MainWindowOptions options;
  options.showSplash = false;
  quorvel::MainWindow window(options);
  quorvel::SetDialogHook([](const quorvel::DialogRequest&) {
    return std::optional<quorvel::DialogReply>(quorvel::DialogReply{});
  });
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  QElapsedTimer clock;
  clock.start();
  for (const std::string& f : files) quorvel::AppendFileRow(window.Table(), f, true);
  const double addSeconds = clock.nsecsElapsed() / 1e9;
  clock.restart();
  const double cpuBefore = CpuSeconds();
  window.CountButton()->click();
  // The run is a job the window's event loop drives.
  while (window.Controller().JobRunning()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  const double countSeconds = clock.nsecsElapsed() / 1e9;
  const double countCpu = CpuSeconds() - cpuBefore;
  std::printf(
      "window: added %zu files in %.2f s, counted them in %.2f s (%.0f files/s), %ld pages\n",
      files.size(), addSeconds, countSeconds, files.size() / countSeconds,
      window.Controller().Data().m_lTotalPages);

  window.Table().DeleteAllRows();
  clock.restart();
  for (int i = 0; i < rows; ++i) {
    quorvel::AppendFileRow(window.Table(), files[static_cast<size_t>(i) % files.size()], true);
  }
  QApplication::processEvents();
  const double appendSeconds = clock.nsecsElapsed() / 1e9;
  std::printf("window: appended %d rows in %.2f s (%.0f rows/s)\n", rows, appendSeconds,
              rows / appendSeconds);
  std::printf(
      "WINDOW_COUNT_SECONDS=%.3f\nWINDOW_COUNT_CPU_SECONDS=%.3f\nWINDOW_APPEND_SECONDS=%.3f\n",
      countSeconds, countCpu, appendSeconds);
  return 0;
}
