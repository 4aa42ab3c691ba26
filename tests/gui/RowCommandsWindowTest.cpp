// SPDX-License-Identifier: GPL-3.0-or-later
// The row commands, sorting and moving driven through the real main window under Xvfb:
// the context menu, double-click, header clicks after a header drag, the menus and keys.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "DialogRecorder.h"
#include "Processes.h"
#include "WindowFixture.h"
#include "io/Reports.h"
#include "support/CellNumber.h"
#include "table/FileRow.h"
#include "ui/FileTableModel.h"
#include "ui/MainWindow.h"
#include "ui/ProcessingWindow.h"
#include "ui/QtHost.h"

using namespace quorvel;

namespace {

// The stream is a temporary, so it is flushed and closed before this returns and the bytes are on
// disk for whoever opens the path next. Binary mode keeps line ends such as "\r\n" as given.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string rather than an error, which lets a test
// poll a log that has not been written yet.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One column of every row, joined by ','.
QString ColumnDump(const FileTable& table, FileColumn column) {
  // An empty cell still takes its place between the commas: four rows of which just the last has a
  // count give ",,,7".
  QStringList cells;
  for (int r = 0; r < table.RowCount(); ++r) {
    cells << QString::fromStdString(table.GetCellText(r, column));
  }
  return cells.join(QLatin1Char(','));
}

// Row numbers of the table's own selection, in ascending order. The walk starts at -1, before the
// first row, and ends at the first negative answer, so no selection gives an empty string.
QString SelectedRows(const FileTable& table) {
  QStringList rows;
  for (int r = table.GetNextSelected(-1); r >= 0; r = table.GetNextSelected(r)) {
    rows << QString::number(r);
  }
  return rows.join(QLatin1Char(','));
}

// Rows named n0, n1, ... with the given Pages cells.
void AddRows(FileTable& table, const QStringList& pages) {
  // Sizes fall as the row number grows (100, 99, 98, ...), so sorting by size has something to
  // reorder. The rows go straight into the table; a test that checks the Pages box after a reset
  // sets m_lTotalPages to the matching sum itself.
  for (int i = 0; i < pages.size(); ++i) {
    RowCells cells;
    cells[kColumnUse] = "Yes";
    cells[kColumnFilename] = "n" + std::to_string(i);
    cells[kColumnFileSize] = std::to_string(100 - i);
    cells[kColumnStatus] = "Ready.";
    cells[kColumnPages] = pages[i].toStdString();
    table.InsertRow(table.RowCount(), std::move(cells));
  }
}

// Each counted row of this file adds 3 to the totals, which is where 18, 12 and 6 in the count
// test come from.
const std::string kThreePages = QUORVEL_FIXTURES "/three-pages.pdf";

// The pages of the rows in use, added up as a reader of the table would.
long SumOfRows(const FileTable& table) {
  long sum = 0;
  // Worked out from the cells alone, independently of the total that the window shows. Rows whose
  // Use is not "Yes" are left out, and max keeps a negative cell from lowering the sum.
  for (int r = 0; r < table.RowCount(); ++r) {
    if (table.GetCellText(r, kColumnUse) == "Yes") {
      sum += std::max(0L, AtoiCell(table.GetCellText(r, kColumnPages)));
    }
  }
  return sum;
}

// The total line of the CSV report of the table (",,,,N").
QString CsvTotal(const FileTable& table) {
  // Trimming drops the line end after the last line, so that the last '\n' left is the one in
  // front of the total. A last line ",,,,18" then becomes "18".
  const QString report =
      QString::fromStdString(ReportBytes(table, ReportKind::kCsv, false, true)).trimmed();
  return report.mid(report.lastIndexOf(QLatin1Char('\n')) + 1).remove(QStringLiteral(",,,,"));
}

}  // namespace

// Apart from initTestCase, each private slot is a separate test that builds its own window and
// fills its table. The temporary directory is shared by them, so a file written by one test is
// still there for the next.
class RowCommandsWindowTest : public QObject {
  Q_OBJECT

 private:
  // dialogs_ starts out null and is handed to the helper by reference, so a test has to make its
  // window before it reads dialogs_->notices or queues a path.
  std::unique_ptr<MainWindow> MakeWindow() { return test::MakeShownWindow(dialogs_); }

  // Viewport coordinates of the middle of the row's Filename cell. They hold for the present
  // layout, so ask again after rows or columns have moved.
  QPoint RowPoint(MainWindow& window, int row) {
    return window.TableView()->visualRect(window.Model()->index(row, kColumnFilename)).center();
  }

  // Right-clicks `at` in the table; `choose` runs on the menu if one opens (it picks an
  // item or closes the menu). Returns whether a menu opened.
  bool RightClick(MainWindow& window, QPoint at, std::function<void(QMenu*)> choose) {
    // A menu may run an event loop of its own, and sendEvent below would then not return until it
    // closes. The timer still fires inside such a loop, so the menu is found and answered from
    // there.
    bool opened = false;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      // The timer goes on ticking while the menu is up. Setting `opened` before calling `choose`
      // makes sure that it runs once per right-click.
      if (menu == nullptr || !menu->isVisible() || opened) return;
      opened = true;
      QCOMPARE(menu, window.ContextMenu());
      choose(menu);
    });
    watch.start();
    // The press selects the row under it; the context-menu event follows, as the window
    // system sends it (QTest's clicks make none of their own).
    QWidget* viewport = window.TableView()->viewport();
    QTest::mouseClick(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    // Gives the 20 ms timer time to tick at least once for a menu that opens without blocking, and
    // is also how long a test waits before it concludes that no menu came.
    QTest::qWait(50);
    watch.stop();
    return opened;
  }

  // The text must match in full, with the '&' of the mnemonic and the tab before the shortcut. The
  // item is clicked where it is drawn instead of being triggered, so the menu handles it as it
  // would a user's click.
  static void ClickItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
      if (a->text() == text) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return;
      }
    }
    QFAIL(qPrintable(QStringLiteral("no item ") + text));
  }

  // Removed with its contents when the test object is destroyed.
  QTemporaryDir dir_;
  // Path of the log in which the fake opener notes what it was asked to open, one line for each
  // file.
  QString xdgLog_;
  std::unique_ptr<test::DialogRecorder> dialogs_;

 private slots:
  // Qt Test runs this once before the first test. The working directory moves into the temporary
  // one, so files written under relative names land there too.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    xdgLog_ = test::InstallFakeXdgOpen(dir_.path());
    QVERIFY(QDir::setCurrent(dir_.path()));
  }

  void contextMenuRunsTheChosenCommandOnTheClickedRow() {
    auto window = MakeWindow();
    AddRows(window->Table(), {"1", "2", "3", "4"});
    // A right-click on a row selects it first, and the menu applies to it.
    QVERIFY(RightClick(*window, RowPoint(*window, 2),
                       [](QMenu* menu) { ClickItem(menu, QStringLiteral("&Move Up\tCtrl+A")); }));
    QCOMPARE(ColumnDump(window->Table(), kColumnFilename), QStringLiteral("n0,n2,n1,n3"));
    // The selection travels with the moved row, from 2 to 1, so the next right-click at row 1 hits
    // n2 again and Delete takes that one out.
    QCOMPARE(SelectedRows(window->Table()), QStringLiteral("1"));
    QVERIFY(RightClick(*window, RowPoint(*window, 1),
                       [](QMenu* menu) { ClickItem(menu, QStringLiteral("&Delete")); }));
    QCOMPARE(ColumnDump(window->Table(), kColumnFilename), QStringLiteral("n0,n1,n3"));
    QCOMPARE(window->ItemsBox()->text(), QStringLiteral("3"));
    // Dismissed: nothing changes.
    QVERIFY(RightClick(*window, RowPoint(*window, 0), [](QMenu* menu) { menu->close(); }));
    QCOMPARE(ColumnDump(window->Table(), kColumnFilename), QStringLiteral("n0,n1,n3"));
  }

  void contextMenuOnASelectionAppliesToAllOfIt() {
    auto window = MakeWindow();
    AddRows(window->Table(), {"4", "5", "6", "7"});
    // The rows were put in without a count, so the running total is set by hand: 4 + 5 + 6 + 7 =
    // 22. Resetting the first three takes off 15 and leaves 7.
    window->Controller().Data().m_lTotalPages = 22;
    // The third argument gives the row the focus. It goes to row 2 while the click lands on row 1,
    // so neither the focused nor the clicked row alone would explain three cleared cells.
    for (int r : {0, 1, 2}) window->Table().SetRowState(r, true, r == 2);
    QVERIFY(RightClick(*window, RowPoint(*window, 1),
                       [](QMenu* menu) { ClickItem(menu, QStringLiteral("&Reset Count")); }));
    QCOMPARE(ColumnDump(window->Table(), kColumnPages), QStringLiteral(",,,7"));
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("7"));
  }

  void noMenuWithoutASelection() {
    auto window = MakeWindow();
    AddRows(window->Table(), {"1"});
    // Five pixels above the bottom edge, which is clear of the single row at the top.
    const QPoint below(20, window->TableView()->viewport()->height() - 5);  // no row there
    QVERIFY(!RightClick(*window, below, [](QMenu* menu) { menu->close(); }));
    QCOMPARE(window->Table().SelectedCount(), 0);
  }

  void doubleClickSwitchesUse() {
    auto window = MakeWindow();
    AddRows(window->Table(), {"5", "6"});
    QTableView* view = window->TableView();
    // A double-click starts with a click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, RowPoint(*window, 1));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, RowPoint(*window, 1));
    QCOMPARE(QString::fromStdString(window->Table().GetCellText(1, kColumnUse)),
             QStringLiteral("No"));
    // Switching to No blanks the status, and switching back puts "Ready." there again. The page
    // count is not touched by either, as the last check shows.
    QCOMPARE(QString::fromStdString(window->Table().GetCellText(1, kColumnStatus)), QString());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, RowPoint(*window, 1));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, RowPoint(*window, 1));
    QCOMPARE(QString::fromStdString(window->Table().GetCellText(1, kColumnUse)),
             QStringLiteral("Yes"));
    QCOMPARE(QString::fromStdString(window->Table().GetCellText(1, kColumnStatus)),
             QStringLiteral("Ready."));
    QCOMPARE(ColumnDump(window->Table(), kColumnPages), QStringLiteral("5,6"));
  }

  void headerClickSortsByTheColumnsOwnIndexAfterADrag() {
    auto window = MakeWindow();
    AddRows(window->Table(), {"3", "", "20", "100"});
    QHeaderView* header = window->TableView()->horizontalHeader();
    // What a header drag does: Pages now shows first, Use where Pages was.
    header->moveSection(header->visualIndex(kColumnPages), 0);
    // Five pixels from the left edge lies in the first section shown, so this confirms that Pages
    // really is in front before it gets clicked.
    QCOMPARE(header->logicalIndexAt(5), int{kColumnPages});
    // sectionViewportPosition takes the logical column and answers where it is drawn now, so the
    // click follows the column wherever it was moved.
    const QPoint onPages(header->sectionViewportPosition(kColumnPages) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onPages);
    // Cells compare as text, not as numbers: the empty one comes first, then "100" before "20"
    // before "3". The sizes below follow the same rule, with "100" ahead of "97".
    QCOMPARE(ColumnDump(window->Table(), kColumnPages), QStringLiteral(",100,20,3"));
    const QPoint onSize(header->sectionViewportPosition(kColumnFileSize) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onSize);
    QCOMPARE(ColumnDump(window->Table(), kColumnFileSize), QStringLiteral("100,97,98,99"));
    QCOMPARE(window->Table().SelectedCount(), 0);  // a header click selects no column
  }

  void keysMoveAndDeleteRowsBeforeTheTableSeesThem() {
    auto window = MakeWindow();
    AddRows(window->Table(), {"1", "2", "3"});
    QTableView* view = window->TableView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, RowPoint(*window, 2));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);  // Move Up, not select all
    QCOMPARE(ColumnDump(window->Table(), kColumnFilename), QStringLiteral("n0,n2,n1"));
    QCOMPARE(SelectedRows(window->Table()), QStringLiteral("1"));
    // The selection exists twice, in the FileTable that the commands work on and in the view's
    // selection model. Both are checked, since a key that got through to the view would change the
    // second one alone.
    QVERIFY(view->selectionModel()->isRowSelected(1, {}));
    QCOMPARE(view->selectionModel()->selectedRows().size(), qsizetype{1});
    // This press takes n2 from row 1 to row 0. The next one finds no row above, so the order stays
    // and the selection is dropped.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);  // at the top: nothing selected
    QCOMPARE(ColumnDump(window->Table(), kColumnFilename), QStringLiteral("n2,n0,n1"));
    QCOMPARE(SelectedRows(window->Table()), QString());
    QVERIFY(!view->selectionModel()->hasSelection());
    // Selects n2 at row 0 again. Ctrl+Z takes it to row 1, and Delete then removes it and leaves
    // n0,n1 with nothing selected.
    window->Table().SetRowState(0, true, true);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);  // Move Down
    QCOMPARE(ColumnDump(window->Table(), kColumnFilename), QStringLiteral("n0,n2,n1"));
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(ColumnDump(window->Table(), kColumnFilename), QStringLiteral("n0,n1"));
    QTest::keyClick(view, Qt::Key_Delete);  // nothing selected: nothing happens
    QCOMPARE(window->Table().RowCount(), 2);
  }

  void sortMenuSortsEachColumn() {
    auto window = MakeWindow();
    const std::pair<int, FileColumn> items[] = {
        {kCmdSortUse, kColumnUse},           {kCmdSortFilename, kColumnFilename},
        {kCmdSortFilesize, kColumnFileSize}, {kCmdSortStatus, kColumnStatus},
        {kCmdSortPages, kColumnPages},       {kCmdSortCreated, kColumnCreated},
        {kCmdSortModified, kColumnModified}};
    for (const auto& [id, column] : items) {
      // Each pass starts from an empty table, otherwise the rows of the column before would show
      // up in the dump.
      window->Table().DeleteAllRows();
      for (const char* v : {"b", "c", "a"}) {
        RowCells cells;
        // The other cells are alike, so a sort by the wrong column finds only equal values and has
        // no reason to bring b,c,a into order.
        for (std::string& cell : cells) cell = "x";
        cells[column] = v;
        window->Table().InsertRow(window->Table().RowCount(), std::move(cells));
      }
      QAction* action = window->ActionFor(id);
      QVERIFY(action != nullptr);
      action->trigger();
      // The message names the menu item, because the loop would otherwise not tell which column
      // failed.
      QVERIFY2(
          ColumnDump(window->Table(), column) == QStringLiteral("a,b,c"),
          qPrintable(action->text() + QStringLiteral(": ") + ColumnDump(window->Table(), column)));
    }
  }

  void actionMenuItems() {
    auto window = MakeWindow();
    FileTable& table = window->Table();
    AddRows(table, {"4", "5", "6"});
    window->Controller().Data().m_lTotalPages = 15;
    window->ActionFor(kCmdSelectAll)->trigger();
    QCOMPARE(SelectedRows(table), QStringLiteral("0,1,2"));
    QCOMPARE(window->TableView()->selectionModel()->selectedRows().size(), qsizetype{3});
    QCOMPARE(window->TableView()->selectionModel()->currentIndex().row(), 2);

    // With 0 and 2 deselected, row 1 is the one left. Its reset takes 5 from the total of 15,
    // which leaves 10.
    table.SetRowState(0, false, false);
    table.SetRowState(2, false, false);
    window->ActionFor(kCmdResetCount)->trigger();
    QCOMPARE(ColumnDump(table, kColumnPages), QStringLiteral("4,,6"));
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("10"));

    // n1 goes from row 1 to row 2, and the two moves up then bring it to row 0. Each step relies
    // on the selection following the row.
    window->ActionFor(kCmdMoveDown)->trigger();
    QCOMPARE(ColumnDump(table, kColumnFilename), QStringLiteral("n0,n2,n1"));
    window->ActionFor(kCmdMoveUp)->trigger();
    window->ActionFor(kCmdMoveUp)->trigger();
    QCOMPARE(ColumnDump(table, kColumnFilename), QStringLiteral("n1,n0,n2"));

    window->ActionFor(kCmdResetAll)->trigger();
    QCOMPARE(ColumnDump(table, kColumnPages), QStringLiteral(",,"));
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("0"));

    // Reset All left the selection alone, so n1 at row 0 is still the row that gets deleted.
    window->ActionFor(kCmdDeleteSelected)->trigger();
    QCOMPARE(ColumnDump(table, kColumnFilename), QStringLiteral("n0,n2"));
    QCOMPARE(window->ItemsBox()->text(), QStringLiteral("2"));

    window->ActionFor(kCmdClearAll)->trigger();
    QCOMPARE(table.RowCount(), 0);
    QCOMPARE(window->ItemsBox()->text(), QStringLiteral("0"));
    // None of the commands above may raise a notice, not even Clear All.
    QVERIFY(dialogs_->notices.empty());
  }

  void openHandsTheSelectedFilesToTheDesktop() {
    auto window = MakeWindow();
    // The blank in the name checks that the path is handed over as an encoded URL, with %20 in its
    // place.
    const std::string a = dir_.filePath(QStringLiteral("a b.pdf")).toStdString();
    const std::string b = dir_.filePath(QStringLiteral("b.pdf")).toStdString();
    for (const std::string& p : {a, b}) {
      WriteAll(p, "%PDF-1.4");
      AppendFileRow(window->Table(), p, true);
    }
    // Drops lines logged earlier, so the newline count below starts from zero.
    QFile::remove(xdgLog_);
    window->Table().SelectAllRows();
    window->ActionFor(kCmdOpen)->trigger();
    // The opener is a process of its own and writes when it gets to it, so the log is polled until
    // it holds two complete lines.
    QTRY_COMPARE(QString::fromStdString(ReadAll(xdgLog_.toStdString())).count(QLatin1Char('\n')),
                 2);
    const QStringList opened =
        QString::fromStdString(ReadAll(xdgLog_.toStdString())).trimmed().split(QLatin1Char('\n'));
    QCOMPARE(opened.size(), qsizetype{2});
    // Looked up anywhere in the list, so the order in which the two lines were written does not
    // matter.
    QVERIFY2(
        opened.contains(QStringLiteral("file://") + dir_.path() + QStringLiteral("/a%20b.pdf")),
        qPrintable(opened.join(QLatin1Char(' '))));
  }

  // Bulk changes of rows and selection reach the model and the view's selection intact.
  void modelAndSelectionFollowBulkChanges() {
    auto window = MakeWindow();
    // Listens to the model's signals from here on and reports a broken insert, remove or change as
    // a test failure. It has to exist before the first change, and being declared after the window
    // it is destroyed before the model.
    QAbstractItemModelTester tester(window->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    FileTable& table = window->Table();
    AddRows(table, {"0", "1", "2", "3", "4", "5"});
    QItemSelectionModel* selection = window->TableView()->selectionModel();
    // The rows as the view has them selected, to be held against SelectedRows(), which asks the
    // table.
    auto viewRows = [&] {
      QStringList rows;
      for (int r = 0; r < window->Model()->rowCount(); ++r) {
        if (selection->isRowSelected(r, {})) rows << QString::number(r);
      }
      return rows.join(QLatin1Char(','));
    };
    table.SetRowState(1, true, false);
    table.SetRowState(4, true, true);
    // Rows 0, 2 and 5 go in one call. The selected n1 and n4 move from rows 1 and 4 to 0 and 2,
    // and the focus goes along with n4 to row 2.
    table.DeleteRowSet({0, 2, 5});
    QCOMPARE(ColumnDump(table, kColumnFilename), QStringLiteral("n1,n3,n4"));
    QCOMPARE(SelectedRows(table), QStringLiteral("0,2"));
    QCOMPARE(viewRows(), QStringLiteral("0,2"));
    QCOMPARE(selection->currentIndex().row(), 2);
    window->OnCommand(kCmdSortPages);  // already in order
    window->OnCommand(kCmdSelectAll);
    QCOMPARE(viewRows(), QStringLiteral("0,1,2"));
    table.ClearSelection();
    QCOMPARE(viewRows(), QString());
    QCOMPARE(selection->currentIndex().row(), 2);  // the focus stays
    QCOMPARE(window->Model()->index(1, kColumnFilename).data().toString(), QStringLiteral("n3"));
  }

  // "Pages:" is the sum of the rows (what the CSV report's total says) after every row
  // command, while a count runs and after it.
  void pagesBoxIsTheSumOfTheRowsDuringAndAfterACount() {
    MainWindowOptions options;
    options.jobs = 2;
    auto window = test::MakeShownWindow(dialogs_, options);
    FileTable& table = window->Table();
    // This row keeps a worker busy, so the commands that follow are certain to run in the middle
    // of a count.
    const std::string hang = dir_.filePath(QStringLiteral("quorvel-test-hang.pdf")).toStdString();
    WriteAll(hang, "%PDF-1.4\n");
    for (int i = 0; i < 6; ++i) AppendFileRow(table, kThreePages, true);
    AppendFileRow(table, hang, true);  // the worker holds it: the count runs on
    AppendFileRow(table, kThreePages, true);
    int checks = 0;
    // Compares three figures that have to agree: the sum over the cells, the Pages box and the CSV
    // total. The macros leave just this lambda when they fail, so the test itself runs on;
    // `checks` is raised first and counts failed calls as well.
    const auto totalsAgree = [&](const char* after) {
      ++checks;
      const QString sum = QString::number(SumOfRows(table));
      QVERIFY2(window->PagesBox()->text() == sum && CsvTotal(table) == sum,
               qPrintable(QStringLiteral("after %1: Pages shows %2, the rows add up to %3, the "
                                         "CSV report's total is %4")
                              .arg(QString::fromUtf8(after), window->PagesBox()->text(), sum,
                                   CsvTotal(table))));
      QCOMPARE(window->ItemsBox()->text(), QString::number(table.RowCount()));
    };
    window->CountButton()->click();
    // Row 6 is the one that hangs. At this point the six rows before it have given 6 x 3 = 18, and
    // row 7 has added nothing yet.
    QTRY_COMPARE_WITH_TIMEOUT(table.GetCellText(6, kColumnStatus), std::string("Processing"),
                              30000);
    QVERIFY(window->Controller().JobRunning());
    totalsAgree("six rows were counted");
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("18"));
    // Two rows of 3 pages go, so the total falls from 18 to 12.
    table.SetRowState(0, true, false);
    table.SetRowState(1, true, true);
    window->OnCommand(kCmdDeleteKey);
    totalsAgree("two counted rows were deleted during the count");
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("12"));
    table.ClearSelection();
    // A double-click acts on one row, so row 0 gets the focus as well as the selection. With its
    // Use at No its 3 pages no longer belong to the sum, though the cell's row stays in the table.
    table.SetRowState(0, true, true);
    window->Controller().Rows().OnListDoubleClick();
    totalsAgree("a counted row was switched to No during the count");
    window->OnCommand(kCmdSortPages);
    totalsAgree("a sort during the count");
    window->OnCommand(kCmdMoveDown);
    totalsAgree("a move during the count");
    window->OnCommand(kCmdClearAll);
    totalsAgree("Clear All during the count");
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("0"));
    // Rows added now are counted by the same run, which then ends.
    AppendFileRow(table, kThreePages, true);
    AppendFileRow(table, kThreePages, true);
    QTRY_VERIFY_WITH_TIMEOUT(!window->Controller().JobRunning(), 30000);
    // One "Done." for the whole run, in spite of the rows that were deleted, sorted and replaced
    // under it. The two new rows make 2 x 3 = 6.
    QCOMPARE(dialogs_->notices, std::vector<std::string>{"Done."});
    totalsAgree("the count ended");
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("6"));
    table.SetRowState(0, true, true);
    window->OnCommand(kCmdResetCount);
    totalsAgree("Reset Count");
    window->OnCommand(kCmdResetAll);
    totalsAgree("Reset All Page Counts");
    // A counted table cleared, then a list of uncounted rows loaded.
    window->CountButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->Controller().JobRunning(), 30000);
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("6"));
    window->OnCommand(kCmdClearAll);
    const std::string list = dir_.filePath(QStringLiteral("uncounted.lst")).toStdString();
    // Three lines with "\r\n" ends, the last of them starting with '~'; each becomes a row. None
    // has a count, so the box must show 0 and not the 6 of the cleared table.
    WriteAll(list, kThreePages + "\r\n" + kThreePages + "\r\n~" + kThreePages + "\r\n");
    // The answer to the file dialog has to be queued before the command that opens it.
    dialogs_->paths.push_back(list);
    window->OnCommand(kCmdLoadList);
    QTRY_VERIFY(!window->Controller().JobRunning());
    QCOMPARE(table.RowCount(), 3);
    totalsAgree("Clear All, then Load File List");
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("0"));
    // As many as there are calls above; a new totalsAgree call means raising this number.
    QCOMPARE(checks, 10);
  }

  // A file whose row is gone is given up at once: the worker busy with it is ended while
  // the run goes on with the rows that came since, not when the file's time is up.
  void clearAllDuringACountEndsTheWorkOnTheGoneRow() {
    MainWindowOptions options;
    // With a single worker, the new row cannot be taken up while that worker is still held by the
    // old one.
    options.jobs = 1;
    auto window = test::MakeShownWindow(dialogs_, options);
    FileTable& table = window->Table();
    const std::string spin = dir_.filePath(QStringLiteral("quorvel-test-spin.pdf")).toStdString();
    const std::string hang = dir_.filePath(QStringLiteral("quorvel-test-hang.pdf")).toStdString();
    WriteAll(spin, "%PDF-1.4\n");
    WriteAll(hang, "%PDF-1.4\n");
    AppendFileRow(table, spin, true);
    window->CountButton()->click();
    // The one worker spins on the file.
    QTRY_COMPARE_WITH_TIMEOUT(table.GetCellText(0, kColumnStatus), std::string("Processing"),
                              30000);
    // The spinning worker uses the processor all the time, so it shows as R in /proc, unlike one
    // that merely waits. Its pid is kept to follow this very process later on.
    int spinning = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const test::ChildProcess& p : test::ChildProcesses()) {
            if (p.state == QLatin1Char('R')) spinning = p.pid;
          }
          return spinning != 0;
        }(),
        30000);
    // The row goes away while its file is being worked on. The row added next gives the run
    // something to do, so the worker's end cannot be put down to the run being over.
    window->OnCommand(kCmdClearAll);
    AppendFileRow(table, hang, true);  // the run goes on with this row
    QVERIFY(window->Controller().JobRunning());
    // Well within the file's time limit (a minute).
    QTRY_VERIFY2_WITH_TIMEOUT(!test::StillThere(spinning),
                              qPrintable(test::Described(test::ChildProcesses()).join(", ")),
                              15000);
    QVERIFY(window->Controller().JobRunning());
    // Row 0 is now the hanging file, and its status shows that the run really took up the new row.
    QTRY_COMPARE(table.GetCellText(0, kColumnStatus), std::string("Processing"));
    // The hanging file would keep the run alive, so it is stopped here and seen to end before the
    // window is destroyed.
    window->Controller().StopJob();
    QTRY_VERIFY(!window->Controller().JobRunning());
  }

  // Nothing of a run stays on the screen behind its "Done." box.
  void theProcessingWindowIsGoneWhenDoneShows() {
    auto window = MakeWindow();
    // A real three-page file under another name, meant to make the run last long enough for the
    // Processing window to be seen.
    const std::string slow = dir_.filePath(QStringLiteral("quorvel-test-slow.pdf")).toStdString();
    QFile::copy(QString::fromStdString(kThreePages), QString::fromStdString(slow));
    AppendFileRow(window->Table(), kThreePages, true);
    AppendFileRow(window->Table(), slow, true);
    std::vector<std::string> notices;
    bool processingShown = false;
    // Starts as true so that the check at the end also fails if no notice ever arrives.
    bool processingShownAtDone = true;
    // Takes over the dialogs for this test, because the window's visibility has to be sampled at
    // the very moment the notice is requested. Other requests get a default reply.
    SetDialogHook([&](const DialogRequest& request) -> std::optional<DialogReply> {
      if (request.kind == DialogRequest::Kind::kNotice) {
        notices.push_back(request.text);
        processingShownAtDone = window->Host().Processing()->isVisible();
      }
      return DialogReply{};
    });
    window->CountButton()->click();
    // The comma expression samples the window on each poll and then yields whether the job has
    // ended. Once seen, processingShown stays true even though the window is hidden again by the
    // end.
    QTRY_VERIFY_WITH_TIMEOUT(
        (processingShown = processingShown || window->Host().Processing()->isVisible(),
         !window->Controller().JobRunning()),
        30000);
    // The hook refers to locals of this test and must not outlive it. The old recorder is
    // destroyed first on purpose: a plain assignment would build the new one before the old one's
    // destructor runs.
    dialogs_.reset();
    dialogs_ = std::make_unique<test::DialogRecorder>();
    QCOMPARE(notices, std::vector<std::string>{"Done."});
    QVERIFY2(processingShown, "the Processing window never showed");
    QVERIFY2(!processingShownAtDone, "the Processing window was up behind \"Done.\"");
  }

  void filterRemovesFilesThatAreNotPdfAndSaysHowMany() {
    auto window = MakeWindow();
    const std::string pdf = dir_.filePath(QStringLiteral("p.pdf")).toStdString();
    const std::string text = dir_.filePath(QStringLiteral("t.pdf")).toStdString();
    WriteAll(pdf, "%PDF-1.4");
    WriteAll(text, "plain");
    // Both files are named .pdf, so the content has to decide. The plain text twice and the
    // missing file make the 3 removed; the two rows of the real header stay.
    for (const std::string& p : {text, pdf, text, std::string("/missing.pdf"), pdf}) {
      AppendFileRow(window->Table(), p, true);
    }
    // A job: the command returns at once, the event loop does the work.
    window->ActionFor(kCmdRemoveNonPdf)->trigger();
    QTRY_VERIFY(!window->Controller().JobRunning());
    QCOMPARE(window->Table().RowCount(), 2);
    QCOMPARE(window->ItemsBox()->text(), QStringLiteral("2"));
    QCOMPARE(dialogs_->notices, std::vector<std::string>{"3 file(s) removed from list."});
    // With this setting on, the text row is still removed but without a notice, so the count of
    // notices stays at 1.
    window->Controller().UpdateSettings([&](Settings& s) { s.m_bAutoRemove = 1; });
    AppendFileRow(window->Table(), text, true);
    window->ActionFor(kCmdRemoveNonPdf)->trigger();
    QTRY_VERIFY(!window->Controller().JobRunning());
    QCOMPARE(window->Table().RowCount(), 2);
    QCOMPARE(dialogs_->notices.size(), size_t{1});
  }
};

// Supplies main() with a QApplication. The moc output is included after it because a Q_OBJECT
// class defined in a .cpp file needs its generated code in the same translation unit.
QTEST_MAIN(RowCommandsWindowTest)
#include "RowCommandsWindowTest.moc"
