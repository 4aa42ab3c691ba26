// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program driven as a user would, under Xvfb: menus, keys, layout, drops,
// counting runs, Stop, the Options dialog, the link label and the table model.
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "count/CountCache.h"
#include "io/Settings.h"
#include "support/MakerInfo.h"
#include "table/FileRow.h"
#include "ui/AboutBox.h"
#include "ui/FileTableModel.h"
#include "ui/JobDriver.h"
#include "ui/LinkLabel.h"
#include "ui/MainLayout.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/ProcessingWindow.h"
#include "ui/QtHost.h"
#include "ui/SplashScreen.h"
#include "DialogRecorder.h"
#include "WindowFixture.h"

using namespace quorvel;

namespace {

// QUORVEL_FIXTURES is a macro set by the build and names the folder of sample files. The name is
// appended after a slash, without a check that the file exists.
std::string Fixture(const char* name) { return std::string(QUORVEL_FIXTURES) + "/" + name; }

// A file that does not exist yet reads as empty. The link tests rely on this when they poll the
// opener's log before the opener has created it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is closed at the end of the statement, so a program
// started afterwards sees all the bytes; a failed write is not reported.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

QString MenuDump(const QList<QAction*>& actions) {
  QStringList items;
  for (QAction* a : actions) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return items.join(QStringLiteral(" | "));
}

// Every row as "Use|Filename|Status|Pages".
QString TableDump(const FileTable& table) {
  QStringList rows;
  for (int r = 0; r < table.RowCount(); ++r) {
    QStringList cells;
    for (FileColumn c : {kColumnUse, kColumnFilename, kColumnStatus, kColumnPages}) {
      cells << QString::fromStdString(table.GetCellText(r, c));
    }
    rows << cells.join(QLatin1Char('|'));
  }
  return rows.join(QLatin1Char('\n'));
}

// Builds the text/uri-list form a file manager sends, one CR LF ended entry per path. The encoding
// works on bytes and leaves "/" alone, so the byte 0xE9, which is not valid UTF-8 by itself,
// becomes "%E9" and survives the trip.
QByteArray UriList(const std::vector<std::string>& paths) {
  QByteArray list;
  for (const std::string& p : paths) {
    list += "file://" + QByteArray::fromStdString(p).toPercentEncoding("/") + "\r\n";
  }
  return list;
}

}  // namespace

// Each window test makes a fresh window through MakeWindow() and drives it with real key, mouse
// and drop events or by command id. What the program asked or told is then read from dialogs_, and
// the results from the table and the boxes. The tests share one current folder, so those that use
// setup.ini write it anew before each case.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MainWindow> MakeWindow(MainWindowOptions options = {}) {
    return test::MakeShownWindow(dialogs_, std::move(options));
  }

  QTemporaryDir dir_;
  QString xdgLog_;
  std::unique_ptr<test::DialogRecorder> dialogs_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    xdgLog_ = test::InstallFakeXdgOpen(dir_.path());
    // xdg-open honours BROWSER, so a value left in the environment could send a link to a real
    // browser.
    qunsetenv("BROWSER");
    // setup.ini is read from and written to the current folder.
    QVERIFY(QDir::setCurrent(dir_.path()));
  }

  void linkLabelOpensItsAddressThroughTheDesktop() {
    LinkLabel label(QStringLiteral("Go"));
    label.SetAddress(QStringLiteral("https://example.test/a b"));
    label.Attach();
    label.show();
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(3, 3));
    // The stand-in creates its log before it writes the line: wait for the line.
    QTRY_COMPARE(QString::fromStdString(ReadAll(xdgLog_.toStdString())).trimmed(),
                 QStringLiteral("https://example.test/a%20b"));
    // The log line comes while the opener is still running, and the label turns visited after the
    // opener has ended, so this needs a wait of its own.
    QTRY_VERIFY(label.Visited());
    QCOMPARE(label.CurrentColor(), LinkLabel::kVisitedColor);
  }

  void linkLabelColoursAndTooltip() {
    LinkLabel label(QString{});
    label.SetAddress(QStringLiteral("https://example.test/"));
    label.Attach();
    label.show();
    QCOMPARE(label.text(),
             QStringLiteral("https://example.test/"));  // empty text shows the address
    QCOMPARE(label.toolTip(), QStringLiteral("https://example.test/"));
    QVERIFY(label.font().underline());
    QCOMPARE(label.CurrentColor(), LinkLabel::kLinkColor);
    // The enter and leave events are sent directly, so the result does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&label, &enter);
    QCOMPARE(label.CurrentColor(), QApplication::palette().color(QPalette::Highlight));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    QCOMPARE(label.CurrentColor(), LinkLabel::kLinkColor);
  }

  // The opener starts but fails: the label says so instead of turning visited.
  void linkLabelShowsTheOpenersFailure_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // Status 0 carries an empty error, which the test takes as success. Statuses 1 and 4 share one
    // message, while 3 has its own about a missing application.
    QTest::newRow("opened") << 0 << QString();
    QTest::newRow("failed") << 1
                            << QStringLiteral(
                                   "Unable to open hyperlink:\n\nThe filename "
                                   "association is\nincomplete or invalid.");
    QTest::newRow("action failed") << 4
                                   << QStringLiteral(
                                          "Unable to open hyperlink:\n\nThe filename "
                                          "association is\nincomplete or invalid.");
    QTest::newRow("no program for it")
        << 3
        << QStringLiteral(
               "Unable to open hyperlink:\n\nThere is no application associated\nwith "
               "the given filename extension.");
  }

  void linkLabelShowsTheOpenersFailure() {
    QFETCH(int, status);
    QFETCH(QString, error);
    test::SetFakeXdgOpenExit(dir_.path(), status);
    // The log of an earlier run already holds a finished line. Left in place, it would end the
    // wait for a newline below before this click had started anything.
    QFile::remove(xdgLog_);
    LinkLabel label(QStringLiteral("Go"));
    label.SetAddress(QStringLiteral("https://example.test/"));
    label.Attach();
    QStringList errors;
    // Collects the text where the label would show its error, so a failure can be compared and no
    // box waits for an answer.
    label.showError = [&](const QString& text) { errors << text; };
    label.show();
    // Visited before, so a failure must visibly take it back.
    label.MarkVisited(true);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(3, 3));
    QTRY_VERIFY(ReadAll(xdgLog_.toStdString()).find('\n') != std::string::npos);
    if (error.isEmpty()) {
      QTRY_VERIFY(label.Visited());  // set when the opener's end is heard, with any message
      QCOMPARE(errors, QStringList{});
      QCOMPARE(label.CurrentColor(), LinkLabel::kVisitedColor);
    } else {
      QTRY_COMPARE(errors, QStringList{error});
      QVERIFY(!label.Visited());
      QCOMPARE(label.CurrentColor(), LinkLabel::kLinkColor);
    }
    test::SetFakeXdgOpenExit(dir_.path(), 0);
  }

  void aboutBoxLinks() {
    AboutBox about(nullptr);
    // The length is passed along, so the conversion does not look for a terminating zero.
    const QString mailbox = QString::fromUtf8(kSupportMailbox.data(), kSupportMailbox.size());
    QCOMPARE(about.windowTitle(), QStringLiteral("About Quorvel"));
    QCOMPARE(about.MailLink()->text(), QStringLiteral("email: ") + mailbox);
    QCOMPARE(about.MailLink()->toolTip(), QStringLiteral("mailto:") + mailbox);
    QCOMPARE(about.MailLink()->Address(), QStringLiteral("mailto:") + mailbox);
    QCOMPARE(about.WebLink()->Address(),
             QString::fromUtf8(kMakerWebSite.data(), kMakerWebSite.size()));
  }

  void menusHoldEveryItemInItsPlace() {
    auto window = MakeWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Quorvel v1.05 -= By Brindlecote =-"));
    QStringList menus;
    for (QAction* top : window->menuBar()->actions()) {
      // Each menu becomes one string, with "-" for a separator. A changed order, a lost item or an
      // altered shortcut text after the tab therefore fails the comparison with the list below.
      menus << top->text() + QStringLiteral(": ") + MenuDump(top->menu()->actions());
    }
    const QStringList expected{
        "&File: &Scan Directories for Files | - | Load File List | Append File List | - | "
        "Save File List | SaveAs File List | - | &Exit",
        "&Setup: &Options | Forget remembered counts",
        "F&ilter: Remove Non PDF Files From List",
        "&Action: &Select All | &Clear All | Reset All Page Counts | - | &Reset Count "
        "(Selected) | &Delete (Selected)\tDELETE | - | &Open | - | Move Up\tCtrl+A | Move "
        "Down\tCtrl+Z",
        "&Sort: Sort By Use | Sort By Filename | Sort By Filesize | &Sort By Status | Sort By "
        "Page Count | Sort By Created Date | Sort By Modified Date",
        "&Reports: &Generate CSV Report | &Generate Text Report | - | S&ummary...\tCtrl+Shift+S | "
        "Save as &Spreadsheet...",
        "&Help: Go to Website Homepage | &HTML Help | - | Email Bug/Suggestion/Comments | - | "
        "&About Quorvel...",
    };
    QCOMPARE(menus, expected);
    QCOMPARE(window->ContextMenu()->title(), QStringLiteral("Options"));
    QCOMPARE(MenuDump(window->ContextMenu()->actions()),
             QStringLiteral("&Move Up\tCtrl+A | Move Down\tCtrl+Z | - | &Open | - | &Reset Count | "
                            "&Delete"));
    QCOMPARE(window->CountButton()->text(), QStringLiteral("&Count files in list"));
    QCOMPARE(window->CloseButton()->text(), QStringLiteral("&Close"));
    QCOMPARE(window->SubFoldersBox()->text(), QStringLiteral("Scan Includes Sub Folders"));
    QCOMPARE(window->WebLink()->text(), QStringLiteral("Go to Brindlecote Website"));
    QStringList headers;
    for (int c = 0; c < kColumnCount; ++c) {
      const int width = window->TableView()->columnWidth(c);
      // Date columns grow where the font needs more than 120 pixels.
      const bool date = c == kColumnCreated || c == kColumnModified;
      // A date column wider than 120 is written as 120: a width of 150 passes, while 100 is
      // written as it is and fails. The other columns must match exactly.
      headers << window->Model()->headerData(c, Qt::Horizontal).toString() + QLatin1Char('=') +
                     QString::number(date && width >= 120 ? 120 : width);
    }
    QCOMPARE(headers.join(QLatin1Char(' ')),
             QStringLiteral("Use=45 Filename=260 FileSize=70 Status=90 Pages=75 Created=120 "
                            "Modified=120"));
  }

  void acceleratorsWinOverTheTablesKeys() {
    auto window = MakeWindow();
    for (int i = 0; i < 3; ++i) AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
    window->TableView()->setFocus();
    // The spy records the id carried by each commandIssued signal, which tells a shortcut that
    // reached the window from a key the table kept for itself.
    QSignalSpy spy(window.get(), &MainWindow::commandIssued);
    // The keys go to the table view because it has the focus and its own use for them: Ctrl+A
    // normally selects all rows in an item view.
    QTest::keyClick(window->TableView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->TableView(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(window->TableView(), Qt::Key_Delete);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).toInt(), int{kCmdAccelMoveUp});
    QCOMPARE(spy.at(1).at(0).toInt(), int{kCmdAccelMoveDown});
    QCOMPARE(spy.at(2).at(0).toInt(), int{kCmdDeleteKey});
    QCOMPARE(window->Table().SelectedCount(), 0);  // Ctrl+A did not select all rows
    // The Delete key was issued as a command, but no row was selected, so all three rows stay.
    QCOMPARE(window->Table().RowCount(), 3);
  }

  void selectionInTheViewReachesTheTable() {
    auto window = MakeWindow();
    for (int i = 0; i < 4; ++i) AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
    QTableView* view = window->TableView();
    // An item view takes mouse events on its viewport, and visualRect() gives coordinates relative
    // to it. A click sent to the view itself would miss the cell.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(window->Model()->index(1, 1)).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view->visualRect(window->Model()->index(3, 1)).center());
    QCOMPARE(window->Table().SelectedCount(), 2);
    // The search starts after the given row, so -1 finds the first selected row. Going on from 1
    // skips row 2 and finds 3.
    QCOMPARE(window->Table().GetNextSelected(-1), 1);
    QCOMPARE(window->Table().GetNextSelected(1), 3);
    // Focus belongs to one row, the one clicked last, while the selection holds both.
    QVERIFY(window->Table().IsFocused(3));
    QVERIFY(!window->Table().IsFocused(1));
    // With row 1 gone, the selected row 3 moves up and becomes row 2.
    window->Table().DeleteRow(1);  // the selection follows the rows that stay
    QCOMPARE(window->Table().SelectedCount(), 1);
    QCOMPARE(window->Table().GetNextSelected(-1), 2);
    // And the other way: rows selected by a command show as selected in the view.
    window->Table().SetRowState(0, true, true);
    QVERIFY(view->selectionModel()->isRowSelected(0, {}));
    QCOMPARE(view->selectionModel()->currentIndex().row(), 0);
    // SetRowState() adds row 0 to the selection and does not replace it: rows 0 and 2 are now
    // selected, and the focus has moved to row 0.
    QCOMPARE(window->Table().SelectedCount(), 2);
    QVERIFY(!window->Table().IsFocused(2));
  }

  void escapeLeavesTheProgramRunning() {
    auto window = MakeWindow();
    AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
    // No job runs here, so Escape has nothing to stop. It must not close the main window as it
    // would close a dialog.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(window->isVisible());
    QCOMPARE(window->Table().RowCount(), 1);
  }

  void layoutFollowsTheFormulas() {
    auto window = MakeWindow();
    for (const QSize size : {QSize(640, 440), QSize(901, 613)}) {  // odd width: W / 2 rounds down
      window->resize(size);
      // The window system may apply a new size later, so the test waits for it before it measures.
      QTRY_COMPARE(window->size(), size);
      // The formulas count from the outer size. For 640 x 440, w is 648 and h is 448, which puts
      // the table at 640 x 333 and the count button at x 274, y 373. For width 901, w is 909 and
      // 909 / 2 - 50 gives 404.
      const int w = size.width() + 8;  // the window and its sizing borders
      const int h = size.height() + 8;
      QTRY_COMPARE(window->TableView()->geometry(), QRect(0, 25, w - 8, h - 115));
      QCOMPARE(window->CountButton()->geometry(), QRect(w / 2 - 50, h - 75, 100, 25));
      QCOMPARE(window->CloseButton()->geometry(), QRect(w - 80, h - 75, 70, 25));
      // The totals boxes grow to hold ten digits; "Pages:" and its box move just clear.
      const int box = window->ItemsBox()->width();
      QVERIFY2(box >= 50, qPrintable(QString::number(box)));
      QCOMPARE(window->ItemsBox()->geometry(), QRect(45, h - 80, box, 25));
      // At the least width of 50 the items box ends at x = 95. The label keeps its place at 110
      // until the box and the gap need more room, and then moves right with them.
      const int pagesLabel = std::max(110, 45 + box + kTotalsLabelGap);
      QCOMPARE(window->PagesBox()->geometry(), QRect(pagesLabel + 35, h - 80, box, 25));
      QCOMPARE(window->WebLink()->geometry(), QRect(7, h - 59, 170, h - 59));
    }
  }

  void dropAddsFilesAndPassesOverFolders() {
    auto window = MakeWindow();
    QTemporaryDir drop;
    // The name is kept as std::string because 0xE9 alone is not valid UTF-8, and a trip through
    // QString would change the byte.
    const std::string odd = drop.filePath(QStringLiteral("x")).toStdString() + "caf\xe9.pdf";
    WriteAll(odd, "not a pdf");
    const std::string three = Fixture("three-pages.pdf");
    auto* mime = new QMimeData;
    // Five entries go in. The folder and the path that does not exist are passed over, and the
    // file named twice gives two rows, so three rows come out in the order of the list.
    mime->setData(QStringLiteral("text/uri-list"),
                  UriList({three, drop.path().toStdString(), odd, "/nonexistent/x.pdf", three}));
    // Qt hands a drop only to the widget that accepted the drag when it entered.
    QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent event(QPointF(200, 200), Qt::CopyAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(window.get(), &event);
    // The events hold a plain pointer and do not own the data, so it must live until both have
    // been handled and is deleted here.
    delete mime;
    ::unlink(odd.c_str());  // Qt cannot remove a name that is not UTF-8
    QCOMPARE(window->Table().RowCount(), 3);
    QCOMPARE(window->Table().GetCellText(0, kColumnFilename), three);
    QCOMPARE(window->Table().GetCellText(1, kColumnFilename), odd);    // exact bytes
    QCOMPARE(window->Table().GetCellText(2, kColumnFilename), three);  // twice is fine
    // "not a pdf" is 9 bytes long.
    QCOMPARE(window->Table().GetCellText(1, kColumnFileSize), std::string("9"));
    QCOMPARE(window->ItemsBox()->text(), QStringLiteral("3"));
    QCOMPARE(dialogs_->questions, std::vector<std::string>{});
    QCOMPARE(dialogs_->notices, std::vector<std::string>{});
  }

  // Refreshing the totals (a row added or deleted) never writes an old flag into the
  // box: the next scan takes the sub folders exactly as the user set them.
  void subFoldersBoxKeepsWhatTheUserSet_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("Clear All") << "Clear All";
    QTest::newRow("a drop") << "drop";
    QTest::newRow("Delete") << "Delete";
  }

  void subFoldersBoxKeepsWhatTheUserSet() {
    QFETCH(QString, then);
    auto window = MakeWindow();
    QCheckBox* box = window->SubFoldersBox();
    // Both states are tried in one window, so the second pass also shows that nothing of the first
    // is written back into the box.
    for (const bool ticked : {true, false}) {
      AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
      AppendFileRow(window->Table(), Fixture("zero-pages.pdf"), true);
      // A click toggles the box, so it is sent only when the state is not yet the wanted one.
      if (box->isChecked() != ticked) QTest::mouseClick(box, Qt::LeftButton);
      QCOMPARE(box->isChecked(), ticked);
      if (then == QLatin1String("Clear All")) {
        window->OnCommand(kCmdClearAll);
      } else if (then == QLatin1String("drop")) {
        window->DropUriList(UriList({Fixture("three-pages.pdf")}));
      } else {
        window->Table().SetRowState(0, true, true);
        window->OnCommand(kCmdDeleteSelected);
      }
      QCOMPARE(box->isChecked(), ticked);
      QCOMPARE(window->Controller().Data().m_bSubFolders, ticked ? 1 : 0);
      // What the scan reads when it starts.
      window->Controller().UpdateData(true);
      QCOMPARE(window->Controller().Data().m_bSubFolders, ticked ? 1 : 0);
      // Empties the table, so the next pass starts again with just its own two rows.
      window->OnCommand(kCmdClearAll);
    }
  }

  void countButtonRunsTheCount() {
    auto window = MakeWindow();
    for (const char* f : {"three-pages.pdf", "zero-pages.pdf", "user-password.pdf", "empty.pdf"}) {
      AppendFileRow(window->Table(), Fixture(f), true);
    }
    QTest::mouseClick(window->CountButton(), Qt::LeftButton);
    // The run is a job: the window goes on while it runs.
    QTRY_VERIFY_WITH_TIMEOUT(!window->Controller().JobRunning(), 20000);
    // A file that cannot be counted gets an empty page cell, while a document without pages gets
    // "0". The total is therefore 3 + 0 = 3.
    QCOMPARE(TableDump(window->Table()),
             QString::fromStdString("Yes|" + Fixture("three-pages.pdf") + "|Done|3\nYes|" +
                                    Fixture("zero-pages.pdf") + "|Done|0\nYes|" +
                                    Fixture("user-password.pdf") + "|Corrupt|\nYes|" +
                                    Fixture("empty.pdf") + "|Invalid|"));
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("3"));
    QCOMPARE(dialogs_->notices, std::vector<std::string>{"Done."});
    // Again: the question comes, and Yes counts everything afresh.
    dialogs_->answers = {Answer::kYes};
    QTest::mouseClick(window->CountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->Controller().JobRunning(), 20000);
    QCOMPARE(dialogs_->questions.size(), size_t{1});
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("3"));
    QTRY_VERIFY(!window->Host().Processing()->isVisible());
  }

  // A Reader that cannot start is told in a notice while the count runs on: the notice
  // waits until the slice that found it has returned, and while it is open the job is
  // held (no slice, no armed notifier), so the box's own loop does not spin on the
  // workers' ready sockets.
  void aNoticeInsideACountHoldsTheJob() {
    MainWindowOptions options;
    options.jobs = 2;
    auto window = MakeWindow(options);
    // This is a copy. The changes reach the controller through SetSettings(), which must come
    // before the click that starts the count.
    Settings settings = window->Controller().GetSettings();
    settings.m_bValidate = 1;
    settings.m_strAcrobatPath = "/nonexistent/quorvel-test-reader";
    window->Controller().SetSettings(settings);
    for (const char* f :
         {"three-pages.pdf", "zero-pages.pdf", "three-pages.pdf", "three-pages.pdf"}) {
      AppendFileRow(window->Table(), Fixture(f), true);
    }
    std::vector<std::string> notices;
    QStringList whileOpen;  // what of the job was live while a notice was open
    // The hook captures local variables by reference, so it has to be removed before the test
    // returns. It answers every request with a default reply and records the text of the notices.
    SetDialogHook([&](const DialogRequest& request) -> std::optional<DialogReply> {
      if (request.kind != DialogRequest::Kind::kNotice) return DialogReply{};
      notices.push_back(request.text);
      // A notice that comes with no job running is noted but not examined, since there is no job
      // to hold.
      if (!window->Controller().JobRunning()) return DialogReply{};
      // The driver and the notifiers are looked up among the window's child objects. A job object
      // without the window as an ancestor would not be seen by this check.
      for (QObject* child : window->findChildren<QObject*>()) {
        if (auto* driver = dynamic_cast<JobDriver*>(child); driver && driver->InSlice()) {
          whileOpen << QStringLiteral("a slice");
        }
      }
      for (QSocketNotifier* notifier : window->findChildren<QSocketNotifier*>()) {
        if (notifier->isEnabled()) {
          whileOpen << QStringLiteral("notifier of fd %1").arg(notifier->socket());
        }
      }
      return DialogReply{};
    });
    QTest::mouseClick(window->CountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->Controller().JobRunning(), 20000);
    SetDialogHook(nullptr);
    // Four files are checked by two workers, yet the failing Reader is told once; the second
    // notice is the closing "Done.".
    QCOMPARE(notices.size(), size_t{2});
    QVERIFY2(notices[0].find("counted without the Reader's check") != std::string::npos,
             notices[0].c_str());
    QCOMPARE(notices[1], std::string("Done."));
    QCOMPARE(whileOpen.join(QStringLiteral(", ")), QString());
    // The last row being counted shows that the job went on after the notice was closed.
    QCOMPARE(window->Table().GetCellText(3, kColumnStatus), std::string("Done"));
  }

  void stopEndsARun() {
    MainWindowOptions options;
    // With a single worker the rows are taken in order, so the third file cannot start while the
    // second one hangs.
    options.jobs = 1;
    auto window = MakeWindow(options);
    QTemporaryDir files;
    const std::string hang = files.filePath(QStringLiteral("quorvel-test-hang.pdf")).toStdString();
    // The bytes are those of three-pages.pdf, which counts normally in row 0. What sets this file
    // apart for the worker is its name.
    WriteAll(hang, ReadAll(Fixture("three-pages.pdf")));
    AppendFileRow(window->Table(), Fixture("three-pages.pdf"), true);
    AppendFileRow(window->Table(), hang, true);
    AppendFileRow(window->Table(), Fixture("zero-pages.pdf"), true);
    bool stopWasVisible = false;
    bool countWasOff = false;
    // The click comes from a timer because the test itself is waiting in QTRY_VERIFY by then. The
    // flags are stored here and checked after the run, when the window has changed back.
    QTimer::singleShot(500, [&] {
      stopWasVisible = window->Host().Processing()->isVisible();
      // A second count inside this one would count the rows twice into one total.
      countWasOff = !window->CountButton()->isEnabled();
      window->Host().Processing()->StopButton()->click();
    });
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(window->CountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->Controller().JobRunning(), 20000);
    QVERIFY2(clock.elapsed() < 5000,  // well before the worker's time limit
             qPrintable(QStringLiteral("the run took %1 ms").arg(clock.elapsed())));
    QVERIFY(stopWasVisible);
    QVERIFY(countWasOff);
    QVERIFY(window->CountButton()->isEnabled());
    // The three rows show the three stages at the moment of Stop: finished, begun and given up,
    // and not yet begun. A stopped run also gives no "Done." notice.
    QCOMPARE(window->Table().GetCellText(0, kColumnStatus), std::string("Done"));
    QCOMPARE(window->Table().GetCellText(1, kColumnStatus), std::string("Processing"));
    QCOMPARE(window->Table().GetCellText(2, kColumnStatus), std::string("Ready."));
    QCOMPARE(dialogs_->notices, std::vector<std::string>{});
    QVERIFY(!window->Host().Processing()->isVisible());
  }

  void optionsDialogButtonsAndKeys() {
    const std::string ini = "setup.ini";
    // "act" runs inside the dialog's own loop. The other fields are what must hold once it has
    // closed: the result, two settings in memory and the exact bytes of setup.ini.
    struct Case {
      const char* name;
      std::function<void(OptionsDialog&)> act;
      int result;
      int validate;
      std::string path;
      std::string fileAfter;
    };
    const std::string before = "ACROBATPATH;/opt/reader\r\n";
    const std::vector<Case> cases{
        {"save/exit",
         [](OptionsDialog& d) {
           d.ValidateBox()->click();
           d.SaveExitButton()->click();
         },
         OptionsDialog::kIdOk, 1, "/opt/reader", "VALIDATE\r\nACROBATPATH;/opt/reader\r\n"},
        {"cancel",
         [](OptionsDialog& d) {
           d.ValidateBox()->click();
           // The Cancel button ends the dialog with 0 and Escape with kIdCancel, so the two can be
           // told apart. Both drop the tick that was just made and leave the file alone.
           d.CancelButton()->click();
         },
         0, 0, "/opt/reader", before},
        {"enter on a check box",
         [](OptionsDialog& d) {
           d.ValidateBox()->click();
           d.ValidateBox()->setFocus();
           // Return acts as Save/Exit even with a check box focused, and it does not toggle the
           // box: VALIDATE stays on from the click before.
           QTest::keyClick(d.ValidateBox(), Qt::Key_Return);
         },
         OptionsDialog::kIdOk, 1, "/opt/reader", "VALIDATE\r\nACROBATPATH;/opt/reader\r\n"},
        {"escape",
         [](OptionsDialog& d) {
           d.ValidateBox()->click();
           QTest::keyClick(&d, Qt::Key_Escape);
         },
         OptionsDialog::kIdCancel, 0, "/opt/reader", before},
        {"browse then cancel",
         [](OptionsDialog& d) {
           d.chooseReader = [] { return QStringLiteral("/usr/bin/new reader"); };
           d.AutoRemoveBox()->click();
           // Browse puts the new path into the settings at once. That is why this case expects the
           // new path in memory although Cancel follows, while setup.ini still holds the old one.
           d.BrowseButton()->click();
           QVERIFY(d.AutoRemoveBox()->isChecked());  // Browse keeps the ticks
           d.CancelButton()->click();
         },
         0, 0, "/usr/bin/new reader", before},
        {"page facts boxes",
         [](OptionsDialog& d) {
           // Off until asked for: both cost time on every file.
           QVERIFY(!d.ReadSizesBox()->isChecked());
           QVERIFY(!d.CheckColourBox()->isChecked());
           QCOMPARE(d.ReadSizesBox()->text(), QStringLiteral("Read page sizes"));
           QCOMPARE(d.CheckColourBox()->text(), QStringLiteral("Check colour pages (slower)"));
           d.ReadSizesBox()->click();
           d.CheckColourBox()->click();
           d.SaveExitButton()->click();
         },
         OptionsDialog::kIdOk, 0, "/opt/reader", before + "READSIZES\r\nCHECKCOLOUR\r\n"},
    };
    for (const Case& c : cases) {
      // An earlier case may have saved, so each case begins with the same file. It must be there
      // before the dialog is made.
      WriteAll(ini, before);
      Settings settings;
      QtHost host(nullptr, [](bool, DialogData&) {});
      OptionsDialog dialog(settings, host, nullptr);
      QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
      // Run() does not return until the dialog closes, so the action is queued first and fires
      // once the dialog's loop is turning.
      QTimer::singleShot(0, [&] { c.act(dialog); });
      const int result = dialog.Run();
      // Reads the settings and the file when it is called, so a failure message shows the state
      // after the dialog closed.
      const auto got = [&] {
        return QStringLiteral("%1: result %2, VALIDATE %3, path \"%4\", file \"%5\"")
            .arg(QString::fromUtf8(c.name))
            .arg(result)
            .arg(settings.m_bValidate)
            .arg(QString::fromStdString(settings.m_strAcrobatPath),
                 QString::fromStdString(ReadAll(ini)).toHtmlEscaped());
      };
      QVERIFY2(result == c.result, qPrintable(got()));
      QVERIFY2(settings.m_bValidate == c.validate, qPrintable(got()));
      QVERIFY2(settings.m_strAcrobatPath == c.path, qPrintable(got()));
      QVERIFY2(ReadAll(ini) == c.fileAfter, qPrintable(got()));
    }
  }

  void rememberCountsBoxFollowsSetupIni() {
    const std::string ini = "setup.ini";
    const std::string before = "ACROBATPATH;/opt/reader\r\n";
    struct Case {
      const char* name;
      std::string fileBefore;
      bool tickedWhenShown;
      int remember;
      std::string fileAfter;
    };
    // The file says the opposite of the box: a NOCOUNTCACHE line means unticked, no line means
    // ticked. Unticking adds the line and ticking removes it, with the Reader's path kept in both
    // cases.
    const std::vector<Case> cases{
        {"untick", before, true, 0, "ACROBATPATH;/opt/reader\r\nNOCOUNTCACHE\r\n"},
        {"tick", "ACROBATPATH;/opt/reader\r\nNOCOUNTCACHE\r\n", false, 1, before},
    };
    for (const Case& c : cases) {
      WriteAll(ini, c.fileBefore);
      Settings settings;
      QtHost host(nullptr, [](bool, DialogData&) {});
      OptionsDialog dialog(settings, host, nullptr);
      bool ticked = false;
      QTimer::singleShot(0, [&] {
        // The state is read before the click; afterwards it would show what the test did and not
        // what the file said.
        ticked = dialog.RememberCountsBox()->isChecked();
        dialog.RememberCountsBox()->click();
        dialog.SaveExitButton()->click();
      });
      dialog.Run();
      const QString got = QStringLiteral("%1: shown %2, member %3, file \"%4\"")
                              .arg(QString::fromUtf8(c.name))
                              .arg(ticked)
                              .arg(settings.m_bRememberCounts)
                              .arg(QString::fromStdString(ReadAll(ini)).toHtmlEscaped());
      QVERIFY2(ticked == c.tickedWhenShown, qPrintable(got));
      QVERIFY2(settings.m_bRememberCounts == c.remember, qPrintable(got));
      QVERIFY2(ReadAll(ini) == c.fileAfter, qPrintable(got));
    }
  }

  void forgetRememberedCountsEmptiesTheCache() {
    QTemporaryDir home;
    // The other tests keep the cache folder they were given.
    struct RestoreCacheHome {
      QByteArray old = qgetenv("XDG_CACHE_HOME");
      // Runs on each way out, including the early return of a failed check. As "restore" is
      // declared after "home", the variable is put back before the temporary folder is deleted.
      ~RestoreCacheHome() { qputenv("XDG_CACHE_HOME", old); }
    } restore;
    // The cache path follows this variable, so it has to be set before the path is asked for and
    // before the window is made.
    qputenv("XDG_CACHE_HOME", home.path().toUtf8());
    const std::string file = DefaultCountCachePath();
    QCOMPARE(file, home.path().toStdString() + "/quorvel/counts.sqlite3");
    {
      std::string problem;
      auto cache = CountCache::Open(file, problem);
      QVERIFY2(cache != nullptr, problem.c_str());
      // One entry gives the command something to remove; on an empty cache the final count of 0
      // would prove nothing. The inner block closes this cache before the window is made.
      cache->Store("/some/file.pdf", {1, 2, 3, 4, 5}, 0, CountOutcome::Counted(3));
    }
    auto window = MakeWindow();
    window->OnCommand(kCmdForgetCounts);
    std::string problem;
    // Opened anew, so the count comes from the file and not from a cache object that was open
    // during the command.
    auto cache = CountCache::Open(file, problem);
    QVERIFY2(cache != nullptr, problem.c_str());
    QCOMPARE(cache->Stats().entries, std::int64_t{0});
    QCOMPARE(dialogs_->notices, std::vector<std::string>{});
  }

  void splashShowsOnceAndEscapeClosesIt() {
    MainWindowOptions options;
    options.workerPath = QUORVEL_TEST_WORKER;
    // Built here and not by MakeWindow(), because that returns a window already shown and the
    // watch must be running before show().
    MainWindow window(options);
    // The splash runs its own modal loop: look at it from inside that loop.
    int splashes = 0;
    QSize splashSize;
    QElapsedTimer shown;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, [&] {
      auto* splash = qobject_cast<SplashScreen*>(QApplication::activeModalWidget());
      // Ticks before the splash is up are passed over. The first tick that sees it sends Escape,
      // so one splash is counted once.
      if (splash == nullptr || !splash->isVisible()) return;
      ++splashes;
      splashSize = splash->size();
      shown.start();
      QTest::keyClick(splash, Qt::Key_Escape);
    });
    watch.start();
    window.show();
    QTRY_COMPARE(splashes, 1);
    QCOMPARE(splashSize, QSize(300, 300));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(shown.elapsed() < SplashScreen::kShowMs);  // Escape closed it early
    window.hide();
    window.show();
    // The window is shown a second time with the watch still running. 200 ms is room for about ten
    // of its 20 ms ticks, enough to notice another splash.
    QTest::qWait(200);
    QCOMPARE(splashes, 1);
  }

  void modelFollowsTheTable() {
    FileTable table;
    FileTableModel model(table);
    // The tester listens to the model's signals and checks it at each change, reporting a broken
    // rule as a failure of this test. It has to exist before the first row is added.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < 5; ++i) AppendFileRow(table, "/f" + std::to_string(i), i % 2 == 0);
    table.SetCellText(2, kColumnPages, "7");
    // The rows become /f4, /f3, /f2, /f1, /f0, and deleting row 1 takes out /f3. The "7" set on
    // /f2 therefore ends up in row 1, where the check below looks for it.
    table.Reorder({4, 3, 2, 1, 0});
    table.DeleteRow(1);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.index(0, kColumnFilename).data().toString(), QStringLiteral("/f4"));
    QCOMPARE(model.index(1, kColumnPages).data().toString(), QStringLiteral("7"));
    table.DeleteAllRows();
    QCOMPARE(model.rowCount(), 0);
  }
};

// Supplies main(), creates the QApplication and runs the private slots in the order they are
// declared, with initTestCase() first. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
