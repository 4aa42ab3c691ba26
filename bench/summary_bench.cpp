// SPDX-License-Identifier: GPL-3.0-or-later
// Times the summaries on synthetic tables: 1,000,000 rows summarised (counts alone, and
// every row with sizes and colour), a workbook of 100,000 rows, and the Summary window
// opened over 100,000 rows and kept up to date while they change. Run it under an X
// server (bench/summary-bench.sh does).
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

#include "summary/SummaryModel.h"
#include "summary/XlsxExport.h"
#include "ui/SummaryWindow.h"

using namespace quorvel;

namespace {

// Rows in 1,000 folders of a three-level tree, as a large archive has them.
void Fill(FileTable& table, int rows, bool facts) {
  auto shared = std::make_shared<PageFacts>();
  shared->sizesRead = true;
  shared->sizes = {{595.2756, 841.8898, 0, 1, 9}, {612, 792, 90, 10, 12}};
  shared->colourRead = true;
  shared->colourPages = {1, 5, 11};
  shared->colourAreaHundredths = {200, 1500, 8000};
  for (int i = 0; i < rows; ++i) {
    const int folder = i % 1000;
    std::string path = "/archive/shelf " + std::to_string(folder / 100) + "/box " +
                       std::to_string(folder / 10) + "/folder " + std::to_string(folder) +
                       "/file " + std::to_string(i) + ".pdf";
    const int row =
        table.InsertRow(table.RowCount(), RowCells{"Yes", std::move(path), "123456", "Done", "12",
                                                   "2026-12-16 10:00:00", "2026-12-16 10:00:00"});
    if (facts) table.SetFacts(row, shared);
  }
}

double Seconds(QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e9; }

// The machine is shared: the process's own CPU time says what the code costs.
double CpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QElapsedTimer timer;
  for (const bool facts : {false, true}) {
    FileTable table;
    Fill(table, 1000000, facts);
    timer.start();
    const double cpu = CpuSeconds();
    const Summary summary = Summarise(table);
    std::printf("SUMMARY_1M_%s_SECONDS=%.3f\n", facts ? "FACTS" : "COUNTS", Seconds(timer));
    std::printf("SUMMARY_1M_%s_CPU=%.3f\n", facts ? "FACTS" : "COUNTS", CpuSeconds() - cpu);
    if (summary.total.pages != 12000000) return 1;
  }

  FileTable table;
  Fill(table, 100000, true);
  char folder[] = "/tmp/quorvel-summary-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string book = std::string(folder) + "/bench.xlsx";
  timer.start();
  double cpu = CpuSeconds();
  std::string problem;
  if (!WriteXlsx(table, Summarise(table), nullptr, book, problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  std::printf("XLSX_100K_SECONDS=%.3f\n", Seconds(timer));
  std::printf("XLSX_100K_CPU=%.3f\n", CpuSeconds() - cpu);
  ::unlink(book.c_str());
  ::rmdir(folder);

  timer.start();
  cpu = CpuSeconds();
  SummaryWindow window(table, {}, nullptr);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  QApplication::processEvents();
  std::printf("WINDOW_OPEN_100K_SECONDS=%.3f\n", Seconds(timer));
  std::printf("WINDOW_OPEN_100K_CPU=%.3f\n", CpuSeconds() - cpu);

  // A count writes Status and Pages row after row; the window adds the table up again on
  // its timer. The longest stretch the event loop was held shows a stall.
  double longest = 0;
  for (int row = 0; row < 3000; ++row) {
    table.SetCellText(row, kColumnPages, "13");
    timer.start();
    QApplication::processEvents();
    longest = std::max(longest, Seconds(timer));
    if (row % 100 == 0) QTest::qWait(20);
  }
  std::printf("WINDOW_LONGEST_UPDATE_100K_SECONDS=%.3f\n", longest);
  return 0;
}
