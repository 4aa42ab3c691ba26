// SPDX-License-Identifier: GPL-3.0-or-later
// The window's keys and its smaller windows under Xvfb and openbox: Enter on a focused
// button presses it and no key ends the program, Escape stops the work under way, the
// commands that would conflict are off meanwhile and the focus comes back after, Tab
// passes over the table in one step, Qt's own start-up options are not taken, the splash
// stands centred over the main window, message boxes leave room for their caption, and
// the Processing window asks for no buttons and stops the run when closed anyway.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <fstream>
#include <functional>

#include "DialogRecorder.h"
#include "WindowFixture.h"
#include "WindowHints.h"
#include "io/Settings.h"
#include "platform/Job.h"
#include "platform/x11/X11Windows.h"
#include "table/FileRow.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/ProcessingWindow.h"
#include "ui/QtHost.h"
#include "ui/SplashScreen.h"
#include "ui/SummaryWindow.h"

using namespace quorvel;

namespace {

// Drives real windows and dialogs with made-up keys, clicks and timers, then checks what became of
// the table, the focus, the issued commands and the recorded dialogs. Many cases get a fresh
// window from MakeWindow, whose object names serve both to find a control and to name it in a
// failure. HeldJob gives them work that ends only on request, and WhenModalShows reaches into
// dialogs that block their caller. The cases share one temporary folder, made the current folder
// by initTestCase before any of them runs.
std::string Fixture(const char* name) { return std::string(QUORVEL_FIXTURES) + "/" + name; }

// A null pointer becomes the text "nothing", so a lost focus fails a comparison readably instead
// of crashing, and a control without an object name shows up as its class.
QString Name(const QWidget* w) {
  if (w == nullptr) return QStringLiteral("nothing");
  return w->objectName().isEmpty() ? QString::fromUtf8(w->metaObject()->className())
                                   : w->objectName();
}

// Long work that runs until it is told to stop: the window drives it like any job.
class HeldJob final : public Job {
 public:
  // Never reports the work as finished: after RequestStop it is the next Step that returns
  // kStopped, so a stop takes effect one step later, not inside the request.
  JobState Step(std::chrono::milliseconds /*budget*/) override {
    return stop_ ? JobState::kStopped : JobState::kRunning;
  }
  void RequestStop() override { stop_ = true; }
  JobWakeup NextWakeup() const override {
    JobWakeup wakeup;
    // Only a timeout is set, so the job is due for another step after 10 ms and a stop request is
    // soon noticed.
    wakeup.timeoutMs = 10;
    return wakeup;
  }

 private:
  bool stop_ = false;
};

// Anything still running in the window: a job, or a count or scan that runs inline.
bool WorkUnderWay(MainWindow& window) {
  return window.Controller().JobRunning() || window.Host().RunActive() ||
         window.Controller().Scan().Scanning();
}

// The commands that would conflict with the work under way, and some that stay on.
constexpr int kOffWhileBusy[] = {kCmdScanDirectories, kCmdLoadList, kCmdAppendList,
                                 kCmdRemoveNonPdf,    kCmdOptions,  kCmdResetAll,
                                 kCmdResetCount};
// Checked to be on before, during and after the job, so switching off too much fails the test as
// surely as switching off too little.
constexpr int kOnWhileBusy[] = {kCmdDeleteSelected, kCmdClearAll, kCmdSelectAll,  kCmdSortFilename,
                                kCmdMoveUp,         kCmdSaveList, kCmdSaveListAs, kCmdCsvReport,
                                kCmdTextReport,     kCmdHtmlHelp, kCmdExit};

// Runs `look` on the modal window that `start` opens, from inside its event loop.
template <typename Window>
void WhenModalShows(const std::function<void(Window*)>& look) {
  // Call this before the call that opens the window, since that call blocks until the window
  // closes. The timer is on the heap because it must outlive this function, and `look` has to
  // close the window or the blocked caller never gets control back.
  auto* poll = new QTimer;
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, look] {
    auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
    if (window == nullptr || !window->isVisible()) return;
    // Stopped first, so that events handled inside `look` cannot fire it again. The timer is
    // deleted later, not now, because this lambda and the `look` it holds belong to the timer's
    // own connection and are still in use.
    poll->stop();
    poll->deleteLater();
    look(window);
  });
  poll->start();
}

}  // namespace

// Qt Test runs each private slot as a case, and a case with a twin ending in _data once for each
// row the twin adds. MakeWindow and dir_ stand outside the slots section and so are not taken for
// cases.
class WindowKeysTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  // The names are more than labels: the cases look controls up by them with findChild, so a
  // changed name has to be changed in the data rows too. The window comes back shown and active,
  // as otherwise RequireShownAndActive has ended the program.
  std::unique_ptr<MainWindow> MakeWindow() {
    MainWindowOptions options;
    options.showSplash = false;
    options.workerPath = QUORVEL_TEST_WORKER;
    auto window = std::make_unique<MainWindow>(options);
    window->CountButton()->setObjectName(QStringLiteral("Count"));
    window->CloseButton()->setObjectName(QStringLiteral("Close"));
    window->TableView()->setObjectName(QStringLiteral("table"));
    window->SubFoldersBox()->setObjectName(QStringLiteral("sub folders"));
    window->ItemsBox()->setObjectName(QStringLiteral("Items"));
    window->PagesBox()->setObjectName(QStringLiteral("Pages"));
    window->WebLink()->setObjectName(QStringLiteral("web link"));
    window->show();
    quorvel::test::RequireShownAndActive(window.get());
    return window;
  }

 private slots:
  // Qt Test calls this once, before the first case; if a check in it fails, no case runs.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(QDir::setCurrent(dir_.path()));  // setup.ini lives in the current folder
  }

  void enterPressesTheFocusedButtonAndNoKeyEndsTheWindow_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QList<int>>("commands");
    // The Count rows expect no command even though a count runs, because that button starts its
    // run without commandIssued. Close does go through it, with kCmdExit.
    const QList<int> none;
    QTest::newRow("Return on Count") << "Count" << int{Qt::Key_Return} << true << true << none;
    QTest::newRow("keypad Enter on Count") << "Count" << int{Qt::Key_Enter} << true << true << none;
    QTest::newRow("Return on Close")
        << "Close" << int{Qt::Key_Return} << false << false << QList<int>{kCmdExit};
    QTest::newRow("keypad Enter on Close")
        << "Close" << int{Qt::Key_Enter} << false << false << QList<int>{kCmdExit};
    // Only the buttons take Enter; no key ends the program.
    for (const char* focus : {"table", "sub folders", "Items", "Pages"}) {
      for (const auto& [key, name] :
           {std::pair{Qt::Key_Return, "Return"}, std::pair{Qt::Key_Enter, "keypad Enter"},
            std::pair{Qt::Key_Escape, "Escape"}}) {
        // Four controls by three keys make 12 rows here; with the four above and the two below,
        // the case runs 18 times.
        QTest::addRow("%s on %s", name, focus) << focus << int{key} << false << true << none;
      }
    }
    QTest::newRow("Escape on Count") << "Count" << int{Qt::Key_Escape} << false << true << none;
    QTest::newRow("Escape on Close") << "Close" << int{Qt::Key_Escape} << false << true << none;
  }

  void enterPressesTheFocusedButtonAndNoKeyEndsTheWindow() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, counted);
    QFETCH(bool, open);
    QFETCH(QList<int>, commands);
    auto window = MakeWindow();
    // Answers the window's dialogs from here on. Without it the "Done." notice would wait for a
    // user and hold up the case.
    test::DialogRecorder dialogs;
    AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
    auto* target = window->findChild<QWidget*>(focus);
    QVERIFY2(target != nullptr, qPrintable(focus));
    target->setFocus();
    QTRY_COMPARE(Name(QApplication::focusWidget()), focus);
    // Attached only once the focus has settled, so it records nothing but what the key brings
    // about.
    QSignalSpy spy(window.get(), &MainWindow::commandIssued);
    QTest::keyClick(target, static_cast<Qt::Key>(key));
    // Rows whose key starts nothing pass here at once; the Count rows wait for the run to end, so
    // that the status read below is the final one.
    QTRY_VERIFY(!WorkUnderWay(*window));
    QList<int> issued;
    for (const QList<QVariant>& signal : spy) issued << signal.at(0).toInt();
    QCOMPARE(issued, commands);
    QCOMPARE(window->isVisible(), open);
    QCOMPARE(window->Table().RowCount(), 1);
    QCOMPARE(QString::fromStdString(window->Table().GetCellText(0, kColumnStatus)),
             counted ? QStringLiteral("Done") : QStringLiteral("Ready."));
    // A counted row must give exactly one notice, and any other row none at all.
    QCOMPARE(dialogs.notices,
             counted ? std::vector<std::string>{"Done."} : std::vector<std::string>{});
  }

  // Enter starts a count from the focused button; Enter again, once the count is over,
  // finds the focus back on the button instead of ending the program and losing the table.
  void enterTwiceAfterACountKeepsTheWindowAndTheTable_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int{Qt::Key_Return};
    QTest::newRow("keypad Enter") << int{Qt::Key_Enter};
  }

  void enterTwiceAfterACountKeepsTheWindowAndTheTable() {
    QFETCH(int, key);
    auto window = MakeWindow();
    test::DialogRecorder dialogs;
    AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
    AppendFileRow(window->Table(), Fixture("zero-pages.pdf"), true);
    window->CountButton()->setFocus();
    QTRY_COMPARE(Name(QApplication::focusWidget()), QStringLiteral("Count"));
    QTest::keyClick(window->CountButton(), static_cast<Qt::Key>(key));
    QTRY_VERIFY(!WorkUnderWay(*window));
    QTRY_COMPARE(QString::fromStdString(window->Table().GetCellText(0, kColumnStatus)),
                 QStringLiteral("Done"));
    // Asks the window for its own focus control, not the application: that one is remembered even
    // while another window is active.
    QTRY_COMPARE(Name(window->focusWidget()), QStringLiteral("Count"));
    // The second Enter presses Count again: "count again?" is answered No.
    dialogs.answers = {Answer::kNo};
    QTest::keyClick(window->focusWidget(), static_cast<Qt::Key>(key));
    QTRY_VERIFY(!WorkUnderWay(*window));
    QVERIFY(window->isVisible());
    // Exactly one question shows both that the first count asked nothing and that the second Enter
    // reached Count. Had the focus been elsewhere, there would be none.
    QCOMPARE(dialogs.questions.size(), size_t{1});
    QCOMPARE(window->Table().RowCount(), 2);
    QCOMPARE(window->Table().GetCellText(0, kColumnPages), std::string("3"));
    // The total is the first row's 3 pages with nothing added by the second. It also shows that
    // answering No left the earlier results in place.
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("3"));
  }

  // Escape during long work is its Stop, wherever the focus is; the window stays.
  void escapeDuringAJobStopsIt_data() {
    QTest::addColumn<QString>("focus");
    // Count is missing from this list because it is switched off while a job runs and so cannot
    // hold the focus.
    for (const char* focus : {"table", "sub folders", "Items", "Pages", "Close"}) {
      QTest::newRow(focus) << focus;
    }
  }

  void escapeDuringAJobStopsIt() {
    QFETCH(QString, focus);
    auto window = MakeWindow();
    AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
    // The controller takes over the job, which would run on for good if nothing asked it to stop.
    QVERIFY(window->Controller().StartJob(std::make_unique<HeldJob>()));
    QVERIFY(window->Controller().JobRunning());
    auto* target = window->findChild<QWidget*>(focus);
    QVERIFY2(target != nullptr, qPrintable(focus));
    target->setFocus();
    // The key only asks for the stop. The job ends at a later step, run from the event loop, which
    // is why the next check polls.
    QTest::keyClick(target, Qt::Key_Escape);
    QTRY_VERIFY(!window->Controller().JobRunning());
    QVERIFY(window->isVisible());
    QCOMPARE(window->Table().RowCount(), 1);
  }

  // Escape during a count stops it: the rows counted so far keep their results.
  void escapeDuringACountStopsItAndKeepsTheCountedRows() {
    MainWindowOptions options;
    options.showSplash = false;
    options.workerPath = QUORVEL_TEST_WORKER;
    // With a single job the files are taken in order, so the third row is still waiting while the
    // second one hangs. With more, it could be counted before Escape arrives.
    options.jobs = 1;
    MainWindow window(options);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    test::DialogRecorder dialogs;
    QTemporaryDir files;
    // The test worker hangs on this name until it is stopped.
    const std::string hang = files.filePath(QStringLiteral("quorvel-test-hang.pdf")).toStdString();
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before its row is added.
    std::ofstream(hang, std::ios::binary) << "%PDF-1.4\n";
    AppendFileRow(window.Table(), Fixture("three-pages.pdf"), true);
    AppendFileRow(window.Table(), hang, true);
    AppendFileRow(window.Table(), Fixture("zero-pages.pdf"), true);
    // Escape once the run has reached the file that hangs.
    bool escaped = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      // The timer goes on firing every 20 ms, and the flag keeps it from sending a second Escape
      // while the run is winding down.
      if (escaped || window.Table().GetCellText(1, kColumnStatus) != "Processing") return;
      escaped = true;
      QTest::keyClick(window.TableView(), Qt::Key_Escape);
    });
    // Started before the click, so that it works even if the click does not return until the run
    // is over.
    watch.start();
    window.CountButton()->click();
    // Both halves are needed: the absence of work alone would also hold before the run has begun.
    QTRY_VERIFY_WITH_TIMEOUT(escaped && !WorkUnderWay(window), 20000);
    watch.stop();
    QVERIFY(window.isVisible());
    QCOMPARE(window.Table().RowCount(), 3);
    QCOMPARE(window.Table().GetCellText(0, kColumnStatus), std::string("Done"));
    QCOMPARE(window.Table().GetCellText(0, kColumnPages), std::string("3"));
    // The third row was never reached and keeps the status it was added with. The second, cut off
    // midway, is left out of these checks.
    QCOMPARE(window.Table().GetCellText(2, kColumnStatus), std::string("Ready."));
  }

  void commandsThatWouldConflictAreOffWhileAJobRuns() {
    auto window = MakeWindow();
    test::DialogRecorder dialogs;
    AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
    QMenu* context = window->ContextMenu();
    // Context menu entries are found by the command number in their data. They are checked apart
    // from ActionFor's actions, as the two need not be the same objects.
    auto contextAction = [context](int id) -> QAction* {
      for (QAction* a : context->actions()) {
        if (a->data().toInt() == id) return a;
      }
      return nullptr;
    };
    // Returns the names of everything in the wrong state, joined by commas, so an empty text means
    // all is well and a failed comparison names the culprits. `wantOn` applies to Count and the
    // kOffWhileBusy commands; the others must be on either way.
    auto states = [&](bool wantOn) {
      QStringList wrong;
      if (window->CountButton()->isEnabled() != wantOn) wrong << QStringLiteral("Count");
      for (int id : kOffWhileBusy) {
        if (window->ActionFor(id)->isEnabled() != wantOn) wrong << window->ActionFor(id)->text();
        if (window->CommandEnabled(id) != wantOn) wrong << QStringLiteral("command %1").arg(id);
      }
      if (contextAction(kCmdResetCount)->isEnabled() != wantOn) wrong << QStringLiteral("context");
      for (int id : kOnWhileBusy) {
        if (!window->ActionFor(id)->isEnabled()) wrong << window->ActionFor(id)->text();
      }
      if (!contextAction(kCmdDeleteSelected)->isEnabled()) wrong << QStringLiteral("context");
      return wrong.join(QStringLiteral(", "));
    };
    QCOMPARE(states(true), QString());
    QVERIFY(window->Controller().StartJob(std::make_unique<HeldJob>()));
    QCOMPARE(states(false), QString());

    // The Count button's key, and a command given anyway, say why they do nothing.
    window->TableView()->setFocus();
    QSignalSpy spy(window.get(), &MainWindow::commandIssued);
    QTest::keyClick(window->TableView(), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), MainWindow::BusyNotice());
    QVERIFY(window->isVisible());  // Alt+C is Close's key too: it did not end the program
    // The first tip has to be gone before the next command, or the wait for a visible tip would be
    // met by the old one.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    window->OnCommand(kCmdOptions);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), MainWindow::BusyNotice());
    // Covers both tries above: neither Alt+C nor the Options command was issued.
    QCOMPARE(spy.count(), 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(window->Table().GetCellText(0, kColumnStatus), std::string("Ready."));

    // Deleting and clearing stay on while the job runs.
    window->OnCommand(kCmdClearAll);
    QCOMPARE(window->Table().RowCount(), 0);

    // The stop is only a request, so the job's end is awaited before the states are compared
    // again.
    window->Controller().StopJob();
    QTRY_VERIFY(!window->Controller().JobRunning());
    QCOMPARE(states(true), QString());
    QToolTip::hideText();
  }

  // Switching the focused control off moves the focus on; when the work ends it goes
  // back, unless the user has put it somewhere else meanwhile.
  void focusComesBackAfterTheJob_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("movedTo");
    QTest::addColumn<QString>("after");
    QTest::newRow("Count") << "Count" << QString() << "Count";
    QTest::newRow("table") << "table" << QString() << "table";
    QTest::newRow("Count, then the user picks Pages") << "Count"
                                                      << "Pages"
                                                      << "Pages";
  }

  void focusComesBackAfterTheJob() {
    QFETCH(QString, before);
    QFETCH(QString, movedTo);
    QFETCH(QString, after);
    auto window = MakeWindow();
    window->findChild<QWidget*>(before)->setFocus();
    QTRY_COMPARE(Name(QApplication::focusWidget()), before);
    QVERIFY(window->Controller().StartJob(std::make_unique<HeldJob>()));
    // Only Count is switched off by the job and has to give up the focus at once. The table stays
    // usable and may keep it.
    if (before == QLatin1String("Count")) {
      QVERIFY(Name(window->focusWidget()) != before);
    }
    // Plays the user's part. In the third row the focus starts on Count, is put on Pages during
    // the job, and must still be on Pages afterwards instead of jumping back.
    if (!movedTo.isEmpty()) window->findChild<QWidget*>(movedTo)->setFocus();
    window->Controller().StopJob();
    QTRY_VERIFY(!window->Controller().JobRunning());
    QTRY_COMPARE(Name(window->focusWidget()), after);
  }

  // Qt's own start-up options are not the program's: "-platform" with a plugin that
  // does not exist would end the program at once if Qt read it.
  void qtStartupOptionsAreNotTaken() {
    QProcess program;
    // The program looks for setup.ini in its current folder, so it is started in the temporary one
    // and not in whatever folder the tests run from.
    program.setWorkingDirectory(dir_.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // If inherited, this variable would choose the platform plugin, and the result would depend on
    // how the tests were started.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(
        QStringLiteral(QUORVEL_PROGRAM),
        {QStringLiteral("-platform"), QStringLiteral("quorvel-no-such-plugin"),
         QStringLiteral("-reverse"), QStringLiteral("-style"), QStringLiteral("windows")});
    QVERIFY(program.waitForStarted());
    auto x11 = OpenX11Windows();
    QVERIFY(x11 != nullptr);
    const std::string title = "Quorvel v1.05 -= By Brindlecote =-";
    // Waiting for the exit as well ends the wait early when the program gives up at the start,
    // instead of using the full 30 seconds. The check after it tells the two outcomes apart.
    QTRY_VERIFY_WITH_TIMEOUT(
        x11->FindByTitle(title).has_value() || program.state() == QProcess::NotRunning, 30000);
    QVERIFY2(
        program.state() == QProcess::Running,
        qPrintable(QStringLiteral("the program ended with status %1").arg(program.exitCode())));
    // The process is ended by force and then waited for, so that it is gone before its QProcess is
    // destroyed.
    program.kill();
    program.waitForFinished();
  }

  void enterPressesTheFocusedOptionsButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("browsed");
    QTest::addColumn<QByteArray>("fileAfter");
    // Every row ticks the Validate box first, but only Save/Exit may write it: this file gains a
    // VALIDATE line, while the other two rows expect the file just as it was.
    QTest::newRow("Save/Exit") << "save" << OptionsDialog::kIdOk << false
                               << QByteArray("VALIDATE\r\nACROBATPATH;/opt/reader\r\n");
    // The Cancel button ends the dialog with 0, whereas Escape, used in the Browse row, ends it
    // with kIdCancel.
    QTest::newRow("Cancel") << "cancel" << 0 << false << QByteArray("ACROBATPATH;/opt/reader\r\n");
    // Browse stays open; Escape then ends the dialog.
    QTest::newRow("Browse") << "browse" << OptionsDialog::kIdCancel << true
                            << QByteArray("ACROBATPATH;/opt/reader\r\n");
  }

  void enterPressesTheFocusedOptionsButton() {
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(bool, browsed);
    QFETCH(QByteArray, fileAfter);
    // Written anew for each row, so what the Save/Exit row stored does not carry over. Binary mode
    // keeps the line ends exactly as compared below.
    std::ofstream("setup.ini", std::ios::binary) << "ACROBATPATH;/opt/reader\r\n";
    Settings settings;
    QtHost host(nullptr, [](bool, DialogData&) {});
    OptionsDialog dialog(settings, host, nullptr);
    bool chooserRan = false;
    // Takes the place of the file chooser, which would otherwise open a window of its own and wait
    // for a user.
    dialog.chooseReader = [&] {
      chooserRan = true;
      return QString();
    };
    QPushButton* target = button == "save"     ? dialog.SaveExitButton()
                          : button == "cancel" ? dialog.CancelButton()
                                               : dialog.BrowseButton();
    // Run blocks until the dialog ends, so the input is queued beforehand and delivered once the
    // dialog's event loop is turning.
    QTimer::singleShot(0, [&] {
      dialog.ValidateBox()->click();
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
      // Save/Exit and Cancel have already closed the dialog by now. After Browse it is still open,
      // and without this key Run would not return.
      if (dialog.isVisible()) QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QCOMPARE(dialog.Run(), result);
    QCOMPARE(chooserRan, browsed);
    QFile ini(QStringLiteral("setup.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), fileAfter);
  }

  void tabVisitsEachControlOnceAndTheTableIsOneStop() {
    auto window = MakeWindow();
    // With several rows, a table that took Tab from cell to cell would show up more than once in
    // the list below.
    for (int i = 0; i < 3; ++i) AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
    window->CountButton()->setFocus();
    QTRY_COMPARE(Name(QApplication::focusWidget()), QStringLiteral("Count"));
    QStringList forward;
    // There are seven stops, so the seventh Tab must be back on Count. Each press goes to the
    // control that has the focus at that moment.
    for (int i = 0; i < 7; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      forward << Name(QApplication::focusWidget());
    }
    QCOMPARE(forward,
             (QStringList{"table", "sub folders", "Close", "Items", "Pages", "web link", "Count"}));
    QStringList backward;
    for (int i = 0; i < 2; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      backward << Name(QApplication::focusWidget());
    }
    // Going back starts from Count, where the forward round ended, so the first stop is the web
    // link.
    QCOMPARE(backward, (QStringList{"web link", "Pages"}));
  }

  // The keys the menus show beside their items are the keys that give the command.
  void menusShowTheKeysThatWork() {
    auto window = MakeWindow();
    for (int i = 0; i < 3; ++i) AppendFileRow(window->Table(), "/n" + std::to_string(i), true);
    // The second field is the command the key gives, which for moving is not the number of the
    // menu item: the item is kCmdMoveUp, its key gives kCmdAccelMoveUp. A context menu with too
    // few entries yields a null action, caught by the first check in the loop.
    const struct {
      QAction* action;
      int command;
    } items[] = {{window->ActionFor(kCmdMoveUp), kCmdAccelMoveUp},
                 {window->ActionFor(kCmdMoveDown), kCmdAccelMoveDown},
                 {window->ActionFor(kCmdSummary), kCmdSummary},
                 {window->ContextMenu()->actions().value(0), kCmdAccelMoveUp},
                 {window->ContextMenu()->actions().value(1), kCmdAccelMoveDown}};
    QSignalSpy issued(window.get(), &MainWindow::commandIssued);
    for (const auto& item : items) {
      QVERIFY(item.action != nullptr);
      // Takes what follows the tab: "Open\tCtrl+O" would give "Ctrl+O". An item that shows no key
      // gives an empty text, which parses to no keys and fails the count of one.
      const QString shown = item.action->text().section(QLatin1Char('\t'), 1);
      const QKeySequence keys = QKeySequence::fromString(shown, QKeySequence::PortableText);
      QVERIFY2(keys.count() == 1, qPrintable(item.action->text()));
      // The recorded commands are cleared and the focus put back on the table for each item, so
      // that the one command expected can only come from this key.
      issued.clear();
      window->TableView()->setFocus();
      QTest::keySequence(window.get(), keys);
      QVERIFY2(issued.size() == 1 && issued[0][0].toInt() == item.command,
               qPrintable(QStringLiteral("\"%1\" gave %2 commands")
                              .arg(item.action->text())
                              .arg(issued.size())));
      // The summary's key opens a window that could take the keyboard from the items still to
      // come.
      if (item.command == kCmdSummary) window->Summary()->close();
    }
  }

  void splashStandsCentredOverTheMainWindow() {
    // showSplash is left alone here, unlike in the other cases, as the splash is what is being
    // looked at.
    MainWindowOptions options;
    options.workerPath = QUORVEL_TEST_WORKER;
    MainWindow window(options);
    QRect splash;
    QRect main;
    // Set up before show, because the splash is modal. Both frames are measured while it is up,
    // and accept then lets the main window carry on.
    WhenModalShows<SplashScreen>([&](SplashScreen* screen) {
      splash = screen->frameGeometry();
      main = window.frameGeometry();
      screen->accept();
    });
    window.show();
    // A default QRect is not valid, so this waits until the measurements above have been taken.
    QTRY_VERIFY(splash.isValid());
    const QPoint offset = splash.center() - main.center();
    // One pixel is allowed for rounding: in a window 101 wide, with its centre at 50, a splash 40
    // wide starts at 30, ends at 69 and has its centre at 49.
    QVERIFY2(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1,
             qPrintable(QStringLiteral("splash centre is %1,%2 px from the main window's")
                            .arg(offset.x())
                            .arg(offset.y())));
    // The frame is taller than the window only once the window manager has added its title bar.
    // Without that, the comparison above would have used bare windows.
    QVERIFY2(main.height() > window.height(), "the main window's frame was known");
  }

  void messageBoxesLeaveRoomForTheirCaption_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<std::function<void(QtHost&)>>("show");
    // ShowNotice is given no caption, so the application's title is expected. The other rows
    // expect the caption they pass.
    QTest::newRow("notice \"Done.\"")
        << ApplicationTitle()
        << std::function<void(QtHost&)>([](QtHost& h) { h.ShowNotice("Done."); });
    QTest::newRow("message with a long caption")
        << "Error Writing Report File To Disk" << std::function<void(QtHost&)>([](QtHost& h) {
             // The message itself is a single character, so it cannot be what makes the box wide
             // enough.
             h.ShowMessage("x", "Error Writing Report File To Disk");
           });
    QTest::newRow("question") << "Count Again?" << std::function<void(QtHost&)>([](QtHost& h) {
      h.AskYesNo("?", "Count Again?");
    });
  }

  void messageBoxesLeaveRoomForTheirCaption() {
    QFETCH(QString, caption);
    QFETCH(std::function<void(QtHost&)>, show);
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    QtHost host(&owner, [](bool, DialogData&) {});
    QString shownCaption;
    int width = 0;
    // The values are copied out while the box is up, and done ends it whatever buttons it has. By
    // the time `show` returns they are filled in.
    WhenModalShows<QMessageBox>([&](QMessageBox* box) {
      shownCaption = box->windowTitle();
      width = box->width();
      box->done(QMessageBox::Yes);
    });
    show(host);
    QCOMPARE(shownCaption, caption);
    // The caption in a bold title font beside an icon and three buttons as wide as the
    // title bar is high.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QFontMetrics title(titleFont);
    // The icon and the three buttons count as four squares, each 8 pixels wider than the font is
    // high. With a font 16 pixels high that is 4 * 24 = 96, so a caption of 200 pixels needs a box
    // of 296.
    const int needed = title.horizontalAdvance(caption) + 4 * (title.height() + 8);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("\"%1\" needs %2 px, the box is %3")
                                             .arg(caption)
                                             .arg(needed)
                                             .arg(width)));
  }

  void processingWindowAsksForNoButtons() {
    auto window = MakeWindow();
    ProcessingWindow* processing = window->Host().Processing();
    const Qt::WindowFlags flags = processing->windowFlags();
    QCOMPARE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                      Qt::WindowSystemMenuHint),
             Qt::WindowFlags{});
    // CustomizeWindowHint turns off the usual set of title bar hints, so the title has to be asked
    // for by name.
    QVERIFY(flags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint));
    processing->show();
    QTRY_VERIFY(processing->isVisible());

    // What window managers read: Motif hints that offer no close, minimise or maximise
    // (moving only), and one fixed size.
    const test::WindowHints hints = test::ReadWindowHints(processing->winId());
    QVERIFY(hints.motifGiven);
    // This bit says that the functions field counts. Without it a window manager ignores the
    // field, and the zero checked next would prove nothing.
    QCOMPARE(hints.motifFlags & test::kMotifFunctionsGiven, test::kMotifFunctionsGiven);
    // kMotifAll must be clear too, since it turns the field round: the functions listed beside it
    // are then the ones taken away. The mask is 1 + 8 + 16 + 32 = 57, so a field of 4 passes (4 &
    // 57 is 0) and one of 36 fails, leaving 32.
    QCOMPARE(hints.motifFunctions & (test::kMotifAll | test::kMotifMinimise | test::kMotifMaximise |
                                     test::kMotifClose),
             0UL);
    QVERIFY2(hints.fixedSize, qPrintable(hints.sizes));
    processing->hide();
  }

  void closingTheProcessingWindowStopsTheRun() {
    MainWindowOptions options;
    options.showSplash = false;
    options.workerPath = QUORVEL_TEST_WORKER;
    // One job at a time keeps the second file waiting behind the one that hangs, so its row must
    // still read "Ready." at the end.
    options.jobs = 1;
    MainWindow window(options);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    test::DialogRecorder dialogs;
    QTemporaryDir files;
    // The test worker hangs on this name until it is stopped.
    const std::string hang = files.filePath(QStringLiteral("quorvel-test-hang.pdf")).toStdString();
    std::ofstream(hang, std::ios::binary) << "%PDF-1.4\n";
    AppendFileRow(window.Table(), hang, true);
    AppendFileRow(window.Table(), Fixture("three-pages.pdf"), true);
    // The window manager's close box sends a close request, as the Reader check's does.
    auto x11 = OpenX11Windows();
    QVERIFY(x11 != nullptr);
    // Noted while the run is on, because the window is hidden again by the time the checks are
    // made.
    bool wasVisible = false;
    // Set before the click, so that it fires from the event loop half a second later, when the run
    // is held by the first file.
    QTimer::singleShot(500, [&] {
      wasVisible = window.Host().Processing()->isVisible();
      if (auto processing = x11->FindByTitle("Processing...")) x11->Close(processing->id);
    });
    QElapsedTimer clock;
    clock.start();
    window.CountButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.Controller().JobRunning(), 20000);
    QVERIFY2(wasVisible, "the Processing window was up");
    // Half a second of this is the timer's own delay. The limit is far below the 20 seconds
    // allowed above, so a run that ends late fails even though it ends.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // A file cut off midway keeps the status it had when the run was stopped; it is neither marked
    // as done nor set back.
    QCOMPARE(QString::fromStdString(window.Table().GetCellText(0, kColumnStatus)),
             QStringLiteral("Processing"));
    QCOMPARE(QString::fromStdString(window.Table().GetCellText(1, kColumnStatus)),
             QStringLiteral("Ready."));
    QVERIFY(!window.Host().Processing()->isVisible());
    QVERIFY(window.isVisible());
  }
};

QTEST_MAIN(WindowKeysTest)
#include "WindowKeysTest.moc"
