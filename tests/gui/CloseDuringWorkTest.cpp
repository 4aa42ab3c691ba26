// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the main window while a count, a folder scan or a list load runs, in each way a
// user closes it (the Close button, File > Exit, the title bar's close box, Alt+F4 through
// the window manager): the work stops at once, the window is destroyed as main() destroys
// it, no worker is left running and the counts made before the close are remembered.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "count/CountCache.h"
#include "platform/x11/X11Windows.h"
#include "table/FileRow.h"
#include "ui/FileTableModel.h"
#include "ui/ProcessingWindow.h"
#include "ui/QtHost.h"
#include "ui/ScanWindow.h"
#include "Processes.h"
#include "X11Keys.h"

using namespace quorvel;

namespace {

enum class Work { kCount, kScan, kListLoad };
enum class Closer { kCloseButton, kFileExit, kCloseBox, kAltF4 };

// Records whether work ran when the window got its close.
class CloseWatch final : public QObject {
 public:
  explicit CloseWatch(MainWindow& window) : window_(window) { window.installEventFilter(this); }
  bool workRanAtClose = false;
  int closes = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Close) {
      ++closes;
      workRanAtClose = window_.Controller().JobRunning();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  MainWindow& window_;
};

}  // namespace

Q_DECLARE_METATYPE(Work)
Q_DECLARE_METATYPE(Closer)

class CloseDuringWorkTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString folder_;  // many files, for the scan
  QString list_;    // many lines, for the list load
  std::unique_ptr<test::DialogRecorder> dialogs_;

  // A file of the source tree: old enough that its count is remembered at once.
  static std::string Counted() { return QUORVEL_FIXTURES "/three-pages.pdf"; }

  // Starts the work; returns once it runs.
  void Start(MainWindow& window, Work work) {
    switch (work) {
      case Work::kCount: window.CountButton()->click(); break;
      case Work::kScan:
        dialogs_->paths.push_back(folder_.toStdString());
        window.OnCommand(kCmdScanDirectories);
        break;
      case Work::kListLoad:
        dialogs_->paths.push_back(list_.toStdString());
        window.OnCommand(kCmdLoadList);
        break;
    }
  }

  static void Close(MainWindow& window, Closer closer) {
    switch (closer) {
      case Closer::kCloseButton: window.CloseButton()->click(); break;
      case Closer::kFileExit: window.ActionFor(kCmdExit)->trigger(); break;
      case Closer::kCloseBox: {
        // What the title bar's close box makes the window manager send.
        auto x11 = OpenX11Windows();
        QVERIFY(x11 != nullptr);
        x11->Close(static_cast<WindowId>(window.winId()));
        break;
      }
      case Closer::kAltF4:
        // The key goes to the window the window manager has focused: the main window,
        // once the Scan or Processing window that came up with the work has its turn.
        for (QWidget* other : QApplication::topLevelWidgets()) {
          if (other != &window && other->isVisible()) QVERIFY(QTest::qWaitForWindowExposed(other));
        }
        window.activateWindow();
        QTRY_COMPARE(test::ActiveWindow(), static_cast<unsigned long>(window.winId()));
        QVERIFY(test::PressKeys({"Alt_L", "F4"}));
        break;
    }
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(QDir::setCurrent(dir_.path()));
    // Counts are remembered in a cache of this test's own, empty at the start.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/cache")));
    QVERIFY(QDir().mkpath(dir_.path() + QStringLiteral("/count")));
    // The worker never answers for this file: the count is still under way at the close.
    std::ofstream((dir_.path() + QStringLiteral("/count/quorvel-test-hang.pdf")).toStdString())
        << "%PDF-1.4\n";
    // Enough files and lines that a scan or a load takes many slices.
    folder_ = dir_.path() + QStringLiteral("/tree");
    QVERIFY(QDir().mkpath(folder_));
    for (int f = 0; f < 40000; ++f) {
      std::ofstream((folder_ + QStringLiteral("/f%1.pdf").arg(f)).toStdString()) << "x";
    }
    list_ = dir_.path() + QStringLiteral("/long.lst");
    std::ofstream list(list_.toStdString(), std::ios::binary);
    for (int i = 0; i < 40000; ++i) list << "/missing/" << i << ".pdf\r\n";
  }

  void closingEndsTheWorkAndTheProgram_data() {
    QTest::addColumn<Work>("work");
    QTest::addColumn<Closer>("closer");
    const std::pair<Work, const char*> works[] = {
        {Work::kCount, "count"}, {Work::kScan, "scan"}, {Work::kListLoad, "list load"}};
    const std::pair<Closer, const char*> closers[] = {{Closer::kCloseButton, "Close button"},
                                                      {Closer::kFileExit, "File > Exit"},
                                                      {Closer::kCloseBox, "close box"},
                                                      {Closer::kAltF4, "Alt+F4"}};
    for (const auto& [work, workName] : works) {
      for (const auto& [closer, closerName] : closers) {
        QTest::addRow("%s, %s", workName, closerName) << work << closer;
      }
    }
  }

  void closingEndsTheWorkAndTheProgram() {
    QFETCH(Work, work);
    QFETCH(Closer, closer);
    QVERIFY(QDir(dir_.path() + QStringLiteral("/cache")).removeRecursively());
    MainWindowOptions options;
    options.jobs = 2;
    auto window = test::MakeShownWindow(dialogs_, options);
    window->setAttribute(Qt::WA_QuitOnClose, false);  // the test goes on after the close
    CloseWatch watch(*window);
    if (work == Work::kCount) {
      for (int i = 0; i < 40; ++i) AppendFileRow(window->Table(), Counted(), true);
      AppendFileRow(window->Table(),
                    (dir_.path() + QStringLiteral("/count/quorvel-test-hang.pdf")).toStdString(),
                    true);
    }
    // The close is given the moment the work has shown its first rows, from the event
    // loop (as a user's click would come).
    bool closeAsked = false;
    const auto askClose = [&] {
      if (closeAsked) return;
      closeAsked = true;
      QTimer::singleShot(0, window.get(), [&] { Close(*window, closer); });
    };
    QMetaObject::Connection rowsArrived;
    if (work != Work::kCount) {
      rowsArrived = connect(window->Model(), &QAbstractItemModel::rowsInserted, window.get(),
                            [&] { askClose(); });
    }
    Start(*window, work);
    QVERIFY(window->Controller().JobRunning());
    if (work == Work::kCount) {
      // Every file counted but the last, which the worker holds.
      QTRY_COMPARE_WITH_TIMEOUT(window->Table().GetCellText(40, kColumnStatus),
                                std::string("Processing"), 30000);
      for (int i = 0; i < 40; ++i) QCOMPARE(window->Table().GetCellText(i, kColumnPages), "3");
      askClose();
    }
    QTRY_VERIFY2_WITH_TIMEOUT(watch.closes > 0,
                              qPrintable(QStringLiteral("no close came; %1 rows, work %2")
                                             .arg(window->Table().RowCount())
                                             .arg(window->Controller().JobRunning())),
                              30000);
    disconnect(rowsArrived);
    QVERIFY2(watch.workRanAtClose, "the work had ended before the close came");
    QVERIFY(!window->isVisible());
    // Nothing runs on: no job, no Scan or Processing window, no question was asked.
    QVERIFY(!window->Controller().JobRunning());
    QVERIFY2(window->Host().Scan() == nullptr,
             qPrintable(QStringLiteral("the Scan window stays; scanning %1")
                            .arg(window->Controller().Scan().Scanning())));
    QVERIFY(!window->Host().Processing()->isVisible());
    QCOMPARE(dialogs_->questions, std::vector<std::string>{});
    QCOMPARE(dialogs_->notices, std::vector<std::string>{});
    QCOMPARE(dialogs_->messages, std::vector<std::string>{});
    const int rows = window->Table().RowCount();
    // Destroyed as main() destroys it once its event loop has returned: no event between.
    window.reset();
    QCOMPARE(test::Described(test::ChildProcesses()), QStringList{});
    if (work == Work::kCount) {
      // The counts made before the close were written to the cache, which is whole.
      std::string problem;
      auto cache = CountCache::Open(DefaultCountCachePath(), problem,
                                    CountEngineIdentity(QUORVEL_TEST_WORKER));
      QVERIFY2(cache != nullptr, problem.c_str());
      QVERIFY2(cache->FindByPath(Counted(), 0).has_value(), Counted().c_str());
    } else {
      QVERIFY2(rows < 40000,
               qPrintable(QStringLiteral("all %1 rows came in before the close").arg(rows)));
    }
  }

  void cleanupTestCase() { dialogs_.reset(); }
};

QTEST_MAIN(CloseDuringWorkTest)
#include "CloseDuringWorkTest.moc"
