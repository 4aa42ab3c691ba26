// SPDX-License-Identifier: GPL-3.0-or-later
// The folder browser and the Scan Directories command in the real window, under Xvfb.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <fstream>

#include "DialogRecorder.h"
#include "WindowFixture.h"
#include "intake/FolderRules.h"
#include "ui/FileTableModel.h"
#include "ui/FolderBrowser.h"
#include "ui/MainWindow.h"
#include "ui/QtHost.h"
#include "ui/ScanWindow.h"

using namespace quorvel;

namespace {

// The temporary stream closes at the end of the statement, so the file is complete before the next
// call looks for it. Binary mode writes the bytes as given.
void WriteAll(const QString& path, const std::string& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// Makes one string of a list, so that a failed QCOMPARE prints the texts themselves: {"a", "b"}
// becomes "a || b", and an empty list gives an empty string.
QString Joined(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& t : texts) list << QString::fromStdString(t);
  return list.join(QStringLiteral(" || "));
}

}  // namespace

// Three tests drive a FolderBrowser on its own and three run a whole scan in a window of their
// own; what they share is the temporary directory. A DialogRecorder takes the place of the
// question and notice dialogs, handing out queued answers and paths and keeping what was asked.
// Folders are made under a different name in each test, so the files of one scan add no rows to
// another.
class ScanWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // A browser given no start folder is expected to open at the current one, so this must be set
    // before the tests run.
    QVERIFY(QDir::setCurrent(dir_.path()));
  }

  void typedMissingFolderIsMadeAfterTheQuestion() {
    test::DialogRecorder dialogs;
    // Answers are taken in order: No goes to the first click on OK, Yes to the second.
    dialogs.answers = {Answer::kNo, Answer::kYes};
    FolderBrowser browser(QStringLiteral("Directory..."),
                          QStringLiteral("Please choose your directory..."), std::nullopt, nullptr);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QCOMPARE(browser.windowTitle(), QStringLiteral("Directory..."));
    // Opens at the current folder.
    QCOMPARE(browser.PathField()->text(), dir_.path());

    const QString typed = dir_.path() + QStringLiteral("/New/Sub/Deep");
    // With the old text selected, the typed keys replace the start folder instead of adding to it.
    browser.PathField()->selectAll();
    QTest::keyClicks(browser.PathField(), typed);
    QVERIFY(browser.OkButton()->isEnabled());

    // No: the dialog stays open with the focus in the path field, nothing is made.
    QTest::mouseClick(browser.OkButton(), Qt::LeftButton);
    QVERIFY(browser.isVisible());
    QTRY_VERIFY(browser.PathField()->hasFocus());
    QVERIFY(!QDir(dir_.path() + QStringLiteral("/New")).exists());

    // Yes: every level is made and the typed text is the result.
    QTest::mouseClick(browser.OkButton(), Qt::LeftButton);
    QVERIFY(!browser.isVisible());
    QCOMPARE(browser.result(), int(QDialog::Accepted));
    QVERIFY(QDir(typed).exists());
    QCOMPARE(QString::fromStdString(browser.GetPath()), typed);
    const std::string question = FolderMessage(kFolderCreateQuestion, typed.toStdString());
    const std::string caption = ApplicationTitle().toStdString();
    // Both clicks ask, so the same question is recorded twice; an earlier No is not remembered.
    QCOMPARE(Joined(dialogs.questions),
             Joined({caption + ": " + question, caption + ": " + question}));
    QVERIFY2(dialogs.notices.empty(), qPrintable(Joined(dialogs.notices)));
  }

  // OK depends on the field having text, not on the form of that text. "/tmp/x/", with its closing
  // slash, enables the button and is refused only on Return, with a notice and without the
  // question about making the folder.
  void wrongFormIsRefusedAndOkFollowsTheField() {
    test::DialogRecorder dialogs;
    FolderBrowser browser(QStringLiteral("Directory..."),
                          QStringLiteral("Please choose your directory..."),
                          dir_.path().toStdString(), nullptr);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QCOMPARE(browser.PathField()->text(), dir_.path());
    QVERIFY(browser.OkButton()->isEnabled());
    browser.PathField()->clear();
    QVERIFY(!browser.OkButton()->isEnabled());
    QTest::keyClicks(browser.PathField(), QStringLiteral("/tmp/x/"));
    QVERIFY(browser.OkButton()->isEnabled());
    QTest::keyClick(browser.PathField(), Qt::Key_Return);
    QVERIFY(browser.isVisible());
    QCOMPARE(Joined(dialogs.notices),
             QString::fromStdString(FolderMessage(kFolderInvalidMessage, "/tmp/x/")));
    QVERIFY(dialogs.questions.empty());
  }

  void selectingAFolderInTheTreeFillsTheField() {
    test::DialogRecorder dialogs;
    QDir(dir_.path()).mkpath(QStringLiteral("picked"));
    FolderBrowser browser(QStringLiteral("Directory..."),
                          QStringLiteral("Please choose your directory..."),
                          dir_.path().toStdString(), nullptr);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    // The view must use the file system model directly, with no proxy between, for the cast and
    // for an index from this model to be valid in the tree. The folder is made before the browser
    // opens, so its path has an index.
    auto* model = static_cast<const QFileSystemModel*>(browser.Tree()->model());
    const QString picked = dir_.path() + QStringLiteral("/picked");
    browser.Tree()->setCurrentIndex(model->index(picked));
    QCOMPARE(browser.PathField()->text(), picked);
    QVERIFY(browser.OkButton()->isEnabled());
    QTest::mouseClick(browser.OkButton(), Qt::LeftButton);
    QCOMPARE(browser.result(), int(QDialog::Accepted));
    QCOMPARE(QString::fromStdString(browser.GetPath()), picked);
  }

  void scanFillsTheTableAndStopEndsIt() {
    const QString tree = dir_.path() + QStringLiteral("/scanned");
    QDir().mkpath(tree + QStringLiteral("/sub"));
    // With a.pdf this makes 31 files, so plenty are left when Stop is pressed at the fifth row.
    for (int i = 0; i < 30; ++i) {
      WriteAll(tree + QStringLiteral("/sub/f%1.pdf").arg(i), "%PDF-1.4\n");
    }
    WriteAll(tree + QStringLiteral("/a.pdf"), "%PDF-1.4\n");

    std::unique_ptr<test::DialogRecorder> dialogs;
    const auto window = test::MakeShownWindow(dialogs);
    window->SubFoldersBox()->setChecked(true);
    dialogs->paths = {tree.toStdString()};
    dialogs->answers = {Answer::kNo};

    // Seen from inside the scan, on the fifth new row: then Stop is pressed. (Which
    // commands are off while a job runs is the window's job observer's to say.)
    bool scanShown = false, countRefused = false;
    QString shownDirectory;
    int rowsAtStop = -1;
    QObject::connect(window->Model(), &QAbstractItemModel::rowsInserted, window.get(), [&] {
      // The handler runs inside each insertion. Testing for exactly 5 makes it act once while the
      // table grows.
      if (window->Table().RowCount() != 5) return;
      ScanWindow* scan = window->Host().Scan();
      scanShown =
          scan != nullptr && scan->isVisible() && scan->windowTitle() == QStringLiteral("Scan");
      if (scan != nullptr) shownDirectory = scan->Directory();
      window->OnCountFiles();  // refused while the scan runs
      countRefused = window->Table().GetCellText(0, kColumnStatus) == "Ready.";
      if (scan != nullptr) QTest::mouseClick(scan->StopButton(), Qt::LeftButton);
      // Read after the click. The final row count must equal this, so no row may be added once
      // Stop has been pressed.
      rowsAtStop = window->Table().RowCount();
    });
    window->ActionFor(kCmdScanDirectories)->trigger();
    // The scan is a job: the command returns once it has started.
    QVERIFY(window->Controller().Scan().Scanning());
    QTRY_VERIFY(!window->Controller().Scan().Scanning() && !window->Controller().JobRunning());

    QVERIFY(scanShown);
    // The order in which a folder's own files and its subfolders are visited is not assumed, so
    // either folder may be the one shown.
    QVERIFY2(shownDirectory == tree || shownDirectory == tree + QStringLiteral("/sub"),
             qPrintable(shownDirectory));
    QVERIFY(countRefused);
    QCOMPARE(window->Table().RowCount(), rowsAtStop);
    QTRY_COMPARE(window->ItemsBox()->text(), QString::number(rowsAtStop));
    QCOMPARE(
        Joined(dialogs->questions),
        QStringLiteral("Remove from list: Do you wish to remove non PDF files from the list ?"));
    QCOMPARE(QString::fromStdString(dialogs->requests.front().text),
             QString());  // first browse: no folder yet
    QVERIFY(window->Host().Scan() == nullptr);
    QVERIFY(window->ActionFor(kCmdScanDirectories)->isEnabled());
    QVERIFY(window->CountButton()->isEnabled());
    QCOMPARE(QString::fromStdString(window->Controller().Scan().LastFolder()), tree);
  }

  // The window handles its events between the scan's slices: a sort in the middle of
  // the scan is done at once, and every file still gets exactly one row.
  void windowStaysLiveDuringTheScan() {
    const QString tree = dir_.path() + QStringLiteral("/live");
    QDir().mkpath(tree + QStringLiteral("/sub"));
    // Half the files go to each folder. The number has to be large enough for the scan to be still
    // running when the timer first finds rows in the table.
    constexpr int kFiles = 4000;
    for (int i = 0; i < kFiles; ++i) {
      WriteAll(tree + (i % 2 ? QStringLiteral("/sub/f%1") : QStringLiteral("/f%1")).arg(i), "x");
    }
    std::unique_ptr<test::DialogRecorder> dialogs;
    const auto window = test::MakeShownWindow(dialogs);
    window->SubFoldersBox()->setChecked(true);
    dialogs->paths = {tree.toStdString()};
    dialogs->answers = {Answer::kNo};

    int rowsAtSort = -1;
    QTimer user;
    // A zero interval fires whenever the event loop has dealt with its waiting events, which here
    // means between the slices of the scan.
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, window.get(), [&] {
      const int rows = window->Table().RowCount();
      // Sorts once, and only while the scan runs and has rows to sort. If that moment never comes,
      // rowsAtSort stays -1 and the range check below fails.
      if (rowsAtSort >= 0 || rows == 0 || !window->Controller().Scan().Scanning()) return;
      window->OnCommand(kCmdSortFilename);
      rowsAtSort = rows;
    });
    window->ActionFor(kCmdScanDirectories)->trigger();
    user.start();
    // Four thousand files may need longer than the five seconds QTRY_VERIFY allows by default.
    QTRY_VERIFY_WITH_TIMEOUT(!window->Controller().JobRunning(), 60000);
    user.stop();

    QVERIFY2(rowsAtSort > 0 && rowsAtSort < kFiles, qPrintable(QString::number(rowsAtSort)));
    QCOMPARE(window->Table().RowCount(), kFiles);
    QStringList paths;
    for (int r = 0; r < window->Table().RowCount(); ++r) {
      paths << QString::fromStdString(window->Table().GetCellText(r, kColumnFilename));
    }
    // The row count alone would not notice one file listed twice and another missed: that gives
    // 4000 rows but only 3999 different paths.
    paths.removeDuplicates();
    QCOMPARE(paths.size(), kFiles);
    QCOMPARE(dialogs->questions.size(), size_t{1});
  }

  // During a scan the totals are shown at each drain, not at each row; when the command
  // is over they are complete.
  void totalsFollowTheScan() {
    const QString tree = dir_.path() + QStringLiteral("/totals");
    QDir().mkpath(tree);
    for (int i = 0; i < 12; ++i) WriteAll(tree + QStringLiteral("/f%1.txt").arg(i), "text\n");

    std::unique_ptr<test::DialogRecorder> dialogs;
    const auto window = test::MakeShownWindow(dialogs);
    dialogs->paths = {tree.toStdString()};
    dialogs->answers = {Answer::kNo};

    QString midway;
    QObject::connect(window->Model(), &QAbstractItemModel::rowsInserted, window.get(), [&] {
      if (window->Table().RowCount() != 6) return;
      // Lets waiting events run in the middle of the insertion, so a pending update of the totals
      // can reach the box before it is read.
      QCoreApplication::processEvents();
      midway = window->ItemsBox()->text();
    });
    window->ActionFor(kCmdScanDirectories)->trigger();
    // Waits for the command's question as well as for the job, so the checks do not run before the
    // command has finished.
    QTRY_VERIFY(!window->Controller().JobRunning() && !dialogs->questions.empty());

    // The row being added may not be counted yet when the view hears of it.
    QVERIFY2(midway == QStringLiteral("5") || midway == QStringLiteral("6"), qPrintable(midway));
    QCOMPARE(window->Table().RowCount(), 12);
    QTRY_COMPARE(window->ItemsBox()->text(), QStringLiteral("12"));
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("0"));
  }
};

QTEST_MAIN(ScanWindowTest)
#include "ScanWindowTest.moc"
