// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting and filtering a large table in the real main window: sorts ROWS rows by each
// column, then removes the non-PDF rows from ROWS rows of which a tenth are not PDF
// files, measuring the longest stretch without a repaint meanwhile. Run it under an X
// server (bench/rows-bench.sh does).
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "table/FileRow.h"
#include "ui/DialogHook.h"
#include "ui/MainWindow.h"

using namespace quorvel;

namespace {

// Records when the table's viewport paints.
class PaintClock final : public QObject {
 public:
  // Keeps a reference to the caller's timer, so the timer must outlive this object, and all the
  // readings here are on that timer's scale.
  explicit PaintClock(QElapsedTimer& clock) : clock_(clock) {}
  // Starts a new measurement at the timer's present reading. Without moving last_, time from
  // before the reset would count as a gap, or a restarted timer would give a negative one.
  void Reset() { last_ = clock_.elapsed(), longest_ = 0, paints_ = 0; }
  // Also counts the stretch still open since the last paint, so a freeze that runs to the end is
  // not missed. With a reset at 0 ms, paints at 10 and 40 ms and a call at 100 ms, the gaps are
  // 10, 30 and 60, and the answer is 60.
  qint64 Longest() const { return std::max(longest_, clock_.elapsed() - last_); }
  int Paints() const { return paints_; }

 protected:
  // Runs before the viewport handles the event. The base class returns false, so the paint still
  // goes on to the viewport.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const qint64 now = clock_.elapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
      ++paints_;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QElapsedTimer& clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  int paints_ = 0;
};

// Seconds of processor time this process used: the machine may be shared.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Fields are zero-padded from year to second, so text order is also time order. Days stop at 28 so
// that each month has the date.
std::string Date(std::mt19937& random) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d",
                static_cast<int>(1995 + random() % 30), static_cast<int>(1 + random() % 12),
                static_cast<int>(1 + random() % 28), static_cast<int>(random() % 24),
                static_cast<int>(random() % 60), static_cast<int>(random() % 60));
  return text;
}

// The row number in the file name keeps names distinct even when the random parts repeat. About a
// tenth of the rows get an empty page cell and a tenth the word "Invalid", so the page sort meets
// text among its numbers.
RowCells RandomRow(std::mt19937& random, int i) {
  static const char* const kStatus[] = {"Ready.", "Done", "Invalid", "Corrupt", "Read Error", ""};
  RowCells cells;
  cells[kColumnUse] = random() % 4 == 0 ? "No" : "Yes";
  cells[kColumnFilename] = "/home/user/documents/folder" + std::to_string(random() % 300) +
                           "/file" + std::to_string(random() % 1000000) + "-" + std::to_string(i) +
                           ".pdf";
  cells[kColumnFileSize] = std::to_string(random() % 50000000);
  cells[kColumnStatus] = kStatus[random() % 6];
  const unsigned pages = random() % 10;
  cells[kColumnPages] = pages == 0 ? "" : pages == 1 ? "Invalid" : std::to_string(random() % 2000);
  cells[kColumnCreated] = Date(random);
  cells[kColumnModified] = Date(random);
  return cells;
}

// Draws a random permutation of the row indexes, then lets the window repaint, so that work is not
// charged to the next timing.
void Shuffle(FileTable& table, std::mt19937& random) {
  std::vector<int> order(static_cast<size_t>(table.RowCount()));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  table.Reorder(order);
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  MainWindowOptions options;
  options.showSplash = false;
  MainWindow window(options);
  // Answers each request with a default reply, so the run needs nobody at the screen.
  SetDialogHook([](const DialogRequest&) { return std::optional<DialogReply>(DialogReply{}); });
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  FileTable& table = window.Table();

  // The fixed seed repeats the same random sequence on each run.
  std::mt19937 random(7);
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < rows; ++i) table.InsertRow(table.RowCount(), RandomRow(random, i));
  QApplication::processEvents();
  std::printf("rows: %d made in %.2f s\n", rows, clock.nsecsElapsed() / 1e9);

  const std::pair<int, const char*> sorts[] = {
      {kCmdSortUse, "Use"},          {kCmdSortFilename, "Filename"}, {kCmdSortFilesize, "FileSize"},
      {kCmdSortStatus, "Status"},    {kCmdSortPages, "Pages"},       {kCmdSortCreated, "Created"},
      {kCmdSortModified, "Modified"}};
  double slowest = 0;
  for (const auto& [id, name] : sorts) {
    Shuffle(table, random);
    clock.restart();
    const double cpu = CpuSeconds();
    window.OnCommand(id);
    QApplication::processEvents();  // the repaint belongs to the sort
    const double seconds = clock.nsecsElapsed() / 1e9;
    // Only the sort of shuffled rows counts here; the repeat below is printed but left out.
    slowest = std::max(slowest, seconds);
    std::printf("sort by %-9s %7.3f s (processor %.3f s)\n", name, seconds, CpuSeconds() - cpu);
    clock.restart();
    window.OnCommand(id);
    QApplication::processEvents();
    std::printf("  again, sorted  %7.3f s\n", clock.nsecsElapsed() / 1e9);
  }

  clock.restart();
  window.OnCommand(kCmdSelectAll);
  QApplication::processEvents();
  std::printf("select all       %7.3f s\n", clock.nsecsElapsed() / 1e9);
  clock.restart();
  window.OnCommand(kCmdSortFilename);
  QApplication::processEvents();
  std::printf("sort, all rows selected %7.3f s\n", clock.nsecsElapsed() / 1e9);
  clock.restart();
  window.OnCommand(kCmdDeleteSelected);
  QApplication::processEvents();
  std::printf("delete all selected rows %6.3f s\n", clock.nsecsElapsed() / 1e9);

  // 1,000 files, every tenth not a PDF file, each named by ROWS / 1,000 rows.
  std::vector<std::string> files;
  for (int i = 0; i < 1000; ++i) {
    const std::string path = dir.filePath(QStringLiteral("f%1.pdf").arg(i)).toStdString();
    // All the names end in .pdf, so only the content tells the two kinds apart. The temporary
    // stream closes at the end of the statement, so the file is complete before a row is made from
    // it.
    std::ofstream(path, std::ios::binary) << (i % 10 == 9 ? "plain text\n" : "%PDF-1.4\n%\n");
    files.push_back(path);
  }
  table.DeleteAllRows();
  for (int i = 0; i < rows; ++i) {
    table.InsertRow(table.RowCount(), MakeFileRowCells(files[static_cast<size_t>(i) % 1000], true));
  }
  QApplication::processEvents();

  PaintClock paints(clock);
  window.TableView()->viewport()->installEventFilter(&paints);
  // Something on screen wants painting all the time, as when the user drags a window over it.
  QTimer wants;
  wants.setInterval(10);
  // update() only queues a paint, which is delivered when the event loop turns, so a long gap
  // shows that the loop was held up.
  QObject::connect(&wants, &QTimer::timeout, [&] { window.TableView()->viewport()->update(); });
  wants.start();
  QApplication::processEvents();
  clock.restart();
  // Must follow the restart, since it takes its starting point from the same timer.
  paints.Reset();
  const double cpu = CpuSeconds();
  window.OnCommand(kCmdRemoveNonPdf);
  // A job the event loop drives: the window repaints between its slices.
  while (window.Controller().JobRunning())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double removeSeconds = clock.nsecsElapsed() / 1e9;
  const double removeCpu = CpuSeconds() - cpu;
  // Read once and kept, because the open gap would go on growing with each later call.
  const qint64 longestGap = paints.Longest();
  std::printf(
      "remove non-PDF: %d rows left of %d in %.2f s (processor %.2f s); %d repaints, "
      "longest gap %lld ms\n",
      table.RowCount(), rows, removeSeconds, removeCpu, paints.Paints(),
      static_cast<long long>(longestGap));
  std::printf("SORT_SLOWEST_SECONDS=%.3f\nREMOVE_SECONDS=%.3f\nREMOVE_LONGEST_GAP_MS=%lld\n",
              slowest, removeSeconds, static_cast<long long>(longestGap));
  // The file pattern repeats every ten rows, so exactly rows / 10 rows, rounded down, name non-PDF
  // files: of 25 rows, those at 9 and 19 go and 23 stay.
  return table.RowCount() == rows - rows / 10 ? 0 : 1;
}
