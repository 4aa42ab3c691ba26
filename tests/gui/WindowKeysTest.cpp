// SPDX-License-Identifier: GPL-3.0-or-later
// The window's keys and its smaller windows under Xvfb and openbox: Enter on a focused
// button presses it, Tab passes over the table in one step, the splash stands centred
// over the main window, message boxes leave room for their caption, and the Processing
// window asks for no buttons and stops the run when a window manager closes it anyway.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "DialogRecorder.h"
#include "WindowHints.h"
#include "io/Settings.h"
#include "platform/x11/X11Windows.h"
#include "table/FileRow.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/ProcessingWindow.h"
#include "ui/QtHost.h"
#include "ui/SplashScreen.h"

using namespace quorvel;

namespace {

std::string Fixture(const char* name) { return std::string(QUORVEL_FIXTURES) + "/" + name; }

QString Name(const QWidget* w) {
  if (w == nullptr) return QStringLiteral("nothing");
  return w->objectName().isEmpty() ? QString::fromUtf8(w->metaObject()->className())
                                   : w->objectName();
}

// Runs `look` on the modal window that `start` opens, from inside its event loop.
template <typename Window>
void WhenModalShows(const std::function<void(Window*)>& look) {
  auto* poll = new QTimer;
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, look] {
    auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
    if (window == nullptr || !window->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    look(window);
  });
  poll->start();
}

}  // namespace

class WindowKeysTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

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
    window->show();
    if (!QTest::qWaitForWindowActive(window.get())) qWarning("window not active");
    return window;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(QDir::setCurrent(dir_.path()));  // setup.ini lives in the current folder
  }

  void enterPressesTheFocusedButtonElseEndsTheWindow_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QList<int>>("commands");
    const QList<int> none;
    QTest::newRow("Return on Count") << "Count" << int{Qt::Key_Return} << true << true << none;
    QTest::newRow("keypad Enter on Count") << "Count" << int{Qt::Key_Enter} << true << true << none;
    QTest::newRow("Return on Close")
        << "Close" << int{Qt::Key_Return} << false << false << QList<int>{kCmdExit};
    QTest::newRow("Return on the table")
        << "table" << int{Qt::Key_Return} << false << false << none;
    QTest::newRow("Return on the check box")
        << "sub folders" << int{Qt::Key_Return} << false << false << none;
    QTest::newRow("Return on a totals box")
        << "Pages" << int{Qt::Key_Return} << false << false << none;
    QTest::newRow("Escape on Count") << "Count" << int{Qt::Key_Escape} << false << false << none;
  }

  void enterPressesTheFocusedButtonElseEndsTheWindow() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, counted);
    QFETCH(bool, open);
    QFETCH(QList<int>, commands);
    auto window = MakeWindow();
    test::DialogRecorder dialogs;
    AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
    auto* target = window->findChild<QWidget*>(focus);
    QVERIFY2(target != nullptr, qPrintable(focus));
    target->setFocus();
    QTRY_COMPARE(Name(QApplication::focusWidget()), focus);
    QSignalSpy spy(window.get(), &MainWindow::commandIssued);
    QTest::keyClick(target, static_cast<Qt::Key>(key));
    QList<int> issued;
    for (const QList<QVariant>& signal : spy) issued << signal.at(0).toInt();
    QCOMPARE(issued, commands);
    QCOMPARE(window->isVisible(), open);
    QCOMPARE(QString::fromStdString(window->Table().GetCellText(0, kColumnStatus)),
             counted ? QStringLiteral("Done") : QStringLiteral("Ready."));
    QCOMPARE(dialogs.notices,
             counted ? std::vector<std::string>{"Done."} : std::vector<std::string>{});
  }

  void enterPressesTheFocusedOptionsButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("browsed");
    QTest::addColumn<QByteArray>("fileAfter");
    QTest::newRow("Save/Exit") << "save" << OptionsDialog::kIdOk << false
                               << QByteArray("VALIDATE\r\nACROBATPATH;/opt/reader\r\n");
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
    std::ofstream("setup.ini", std::ios::binary) << "ACROBATPATH;/opt/reader\r\n";
    Settings settings;
    QtHost host(nullptr, [](bool, DialogData&) {});
    OptionsDialog dialog(settings, host, nullptr);
    bool chooserRan = false;
    dialog.chooseReader = [&] {
      chooserRan = true;
      return QString();
    };
    QPushButton* target = button == "save"     ? dialog.SaveExitButton()
                          : button == "cancel" ? dialog.CancelButton()
                                               : dialog.BrowseButton();
    QTimer::singleShot(0, [&] {
      dialog.ValidateBox()->click();
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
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
    for (int i = 0; i < 3; ++i) AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
    window->CountButton()->setFocus();
    QTRY_COMPARE(Name(QApplication::focusWidget()), QStringLiteral("Count"));
    QStringList forward;
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      forward << Name(QApplication::focusWidget());
    }
    QCOMPARE(forward, (QStringList{"table", "sub folders", "Close", "Items", "Pages", "Count"}));
    QStringList backward;
    for (int i = 0; i < 2; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      backward << Name(QApplication::focusWidget());
    }
    QCOMPARE(backward, (QStringList{"Pages", "Items"}));
  }

  void splashStandsCentredOverTheMainWindow() {
    MainWindowOptions options;
    options.workerPath = QUORVEL_TEST_WORKER;
    MainWindow window(options);
    QRect splash;
    QRect main;
    WhenModalShows<SplashScreen>([&](SplashScreen* screen) {
      splash = screen->frameGeometry();
      main = window.frameGeometry();
      screen->accept();
    });
    window.show();
    QTRY_VERIFY(splash.isValid());
    const QPoint offset = splash.center() - main.center();
    QVERIFY2(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1,
             qPrintable(QStringLiteral("splash centre is %1,%2 px from the main window's")
                            .arg(offset.x())
                            .arg(offset.y())));
    QVERIFY2(main.height() > window.height(), "the main window's frame was known");
  }

  void messageBoxesLeaveRoomForTheirCaption_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<std::function<void(QtHost&)>>("show");
    QTest::newRow("notice \"Done.\"")
        << ApplicationTitle()
        << std::function<void(QtHost&)>([](QtHost& h) { h.ShowNotice("Done."); });
    QTest::newRow("message with a long caption")
        << "Error Writing Report File To Disk" << std::function<void(QtHost&)>([](QtHost& h) {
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
    QVERIFY(flags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint));
    processing->show();
    QTRY_VERIFY(processing->isVisible());

    // What window managers read: Motif hints that offer no close, minimise or maximise
    // (moving only), and one fixed size.
    const test::WindowHints hints = test::ReadWindowHints(processing->winId());
    QVERIFY(hints.motifGiven);
    QCOMPARE(hints.motifFlags & test::kMotifFunctionsGiven, test::kMotifFunctionsGiven);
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
    bool wasVisible = false;
    QTimer::singleShot(500, [&] {
      wasVisible = window.Host().Processing()->isVisible();
      if (auto processing = x11->FindByTitle("Processing...")) x11->Close(processing->id);
    });
    QElapsedTimer clock;
    clock.start();
    window.CountButton()->click();
    QVERIFY2(wasVisible, "the Processing window was up");
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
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
