// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the real main window: "Load File List" with a list of existing files, then
// "&Generate CSV Report" over all its rows, both answered through the dialog hook, and
// prints how long each took. Run it under an X server (bench/lists-bench.sh does).
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "ui/DialogHook.h"
#include "ui/MainWindow.h"

namespace {
// This process's processor time: on a shared machine the wall clock also counts waiting.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: quorvel-lists-bench LIST-FILE CSV-FILE\n");
    return 2;
  }
  const std::string list = argv[1];
  const std::string csv = argv[2];

  quorvel::MainWindowOptions options;
  options.showSplash = false;
  quorvel::MainWindow window(options);
  quorvel::SetDialogHook([&](const quorvel::DialogRequest& request) {
    quorvel::DialogReply reply;
    using Kind = quorvel::DialogRequest::Kind;
    if (request.kind == Kind::kOpenFile) reply.path = list;
    if (request.kind == Kind::kSaveFile) reply.path = csv;
    // Header and total: yes; open the file: no.
    if (request.kind == Kind::kYesNo) {
      reply.answer = request.caption == "Open File" ? quorvel::Answer::kNo : quorvel::Answer::kYes;
    }
    return std::optional<quorvel::DialogReply>(reply);
  });
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  QElapsedTimer clock;
  clock.start();
  double cpu = CpuSeconds();
  window.OnCommand(quorvel::kCmdLoadList);
  // The load is a job the event loop drives: the longest turn of the loop while it runs
  // is how long the window could not answer.
  qint64 longestTurn = 0;
  qint64 last = clock.nsecsElapsed();
  do {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 now = clock.nsecsElapsed();
    longestTurn = std::max(longestTurn, now - last);
    last = now;
  } while (window.Controller().JobRunning());
  const double loadSeconds = clock.nsecsElapsed() / 1e9;
  const double loadCpu = CpuSeconds() - cpu;
  const int rows = window.Table().RowCount();

  clock.restart();
  cpu = CpuSeconds();
  window.OnCommand(quorvel::kCmdCsvReport);
  const double reportSeconds = clock.nsecsElapsed() / 1e9;
  const double reportCpu = CpuSeconds() - cpu;
  std::printf(
      "window: loaded %d rows in %.2f s (%.2f s processor), wrote their CSV report in "
      "%.3f s (%.3f s processor)\n",
      rows, loadSeconds, loadCpu, reportSeconds, reportCpu);
  std::printf("window: the longest turn of the event loop during the load took %.1f ms\n",
              static_cast<double>(longestTurn) / 1e6);
  std::printf("LIST_ROWS=%d\nLIST_LOAD_SECONDS=%.3f\nCSV_REPORT_SECONDS=%.3f\n", rows, loadSeconds,
              reportSeconds);
  return 0;
}
