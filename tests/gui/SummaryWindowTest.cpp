// SPDX-License-Identifier: GPL-3.0-or-later
// The Summary window under Xvfb: Ctrl+Shift+S opens it over the table, it shows the folder
// tree and the chart, Copy gives the tables as text, it follows the table, F1 asks for its
// topic, and Reports > "Save as Spreadsheet..." writes a workbook.
#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTimer>

#include "WindowFixture.h"
#include "support/HelpContents.h"
#include "ui/HelpRouting.h"
#include "ui/QtHost.h"
#include "ui/SummaryWindow.h"

using namespace quorvel;

namespace {

// Passing RowCount() as the position appends the row. Pages are given as cell text, and the facts
// are optional: a row without them still counts its pages, but the chart puts them under "Not
// read".
void AddRow(FileTable& table, const std::string& path, const std::string& pages,
            std::shared_ptr<const PageFacts> facts = nullptr) {
  const int row = table.InsertRow(
      table.RowCount(),
      RowCells{"Yes", path, "1000", "Done", pages, "2026-12-16 10:00:00", "2026-12-16 10:00:00"});
  if (facts) table.SetFacts(row, std::move(facts));
}

// Looks one level deep, at the entries directly in each menu of the bar, and gives null when none
// carries the id. An entry without data reads as 0, so a search for id 0 could stop at a
// separator.
QAction* MenuAction(QMenuBar* bar, int id) {
  for (QAction* menu : bar->actions()) {
    if (menu->menu() == nullptr) continue;
    for (QAction* action : menu->menu()->actions()) {
      if (action->data().toInt() == id) return action;
    }
  }
  return nullptr;
}

}  // namespace

// All tests share one main window and its table, and Qt Test runs them in the order they are
// declared, so the order matters. The first ones expect the four rows from initTestCase;
// itFollowsTheTable adds a fifth that stays. The price list tests also depend on what was loaded
// before them. Dialogs are answered by the recorder in dialogs_, which one test takes away for a
// while to use the real file dialog.
class SummaryWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::DialogRecorder> dialogs_;
  std::unique_ptr<MainWindow> window_;
  QTemporaryDir temp_;

  // Goes through the shortcut on the main window, so each test that calls it also depends on
  // Ctrl+Shift+S working. Gives null if no Summary window came up; the result of the wait is
  // dropped, and tests that need the window active wait for that themselves.
  SummaryWindow* Open() {
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    SummaryWindow* summary = window_->Summary();
    if (summary != nullptr) (void)QTest::qWaitForWindowExposed(summary);
    return summary;
  }

 private slots:
  void initTestCase() {
    window_ = test::MakeShownWindow(dialogs_);
    FileTable& table = window_->Table();
    auto facts = std::make_shared<PageFacts>();
    facts->sizesRead = true;
    // The last two numbers of an entry are its first and last page: pages 1 to 8 are A4 and pages
    // 9 to 10 are Letter, which makes up the 10 pages of a.pdf.
    facts->sizes = {{595.2756, 841.8898, 0, 1, 8}, {612, 792, 0, 9, 10}};
    facts->colourRead = true;
    // Two of these pages fall in the A4 range and one in the Letter range. The areas in the next
    // list stand in the same order, one for each page.
    facts->colourPages = {1, 2, 9};
    facts->colourAreaHundredths = {300, 1500, 9000};
    AddRow(table, "/archive/box 1/a.pdf", "10", facts);
    AddRow(table, "/archive/box 1/b.pdf", "5");
    AddRow(table, "/archive/box 2/=c.pdf", "7");
    AddRow(table, "/archive/box 2/old/d.pdf", "1");
  }

  void ctrlShiftSOpensTheFolderTreeFromTheCommonFolder() {
    SummaryWindow* summary = Open();
    QVERIFY(summary != nullptr);
    QVERIFY(summary->isVisible());
    QTreeWidget* tree = summary->FolderTree();
    // There is one top item because the tree starts at the deepest folder that all the paths have
    // in common. Its figures include everything below: 4 files and 10 + 5 + 7 + 1 = 23 pages.
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    QCOMPARE(top->text(0), QStringLiteral("/archive"));
    QCOMPARE(top->text(1), QStringLiteral("4"));
    QCOMPARE(top->text(2), QStringLiteral("23"));
    QVERIFY(top->isExpanded());
    QCOMPARE(top->childCount(), 2);
    QCOMPARE(top->child(0)->text(0), QStringLiteral("box 1"));
    QCOMPARE(top->child(0)->text(2), QStringLiteral("15"));
    // The colour pages 1, 2 and 9 of a.pdf; b.pdf has no facts and adds none.
    QCOMPARE(top->child(0)->text(4), QStringLiteral("3"));
    QCOMPARE(top->child(1)->child(0)->text(0), QStringLiteral("old"));
  }

  void foldersSortByTheirFigures() {
    QTreeWidget* tree = Open()->FolderTree();
    // The folders have 15 and 8 pages. Compared as text, "8" would come before "15" in descending
    // order, so box 1 in front shows that the column sorts by number.
    tree->sortByColumn(2, Qt::DescendingOrder);
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("box 1"));
    tree->sortByColumn(2, Qt::AscendingOrder);
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("box 2"));
    // Leaves the tree in name order again for the tests that follow.
    tree->sortByColumn(0, Qt::AscendingOrder);
  }

  void theChartShowsPagesBySizeAndColour() {
    QChart* chart = Open()->Chart()->chart();
    QCOMPARE(chart->series().size(), 1);
    auto* series = qobject_cast<QStackedBarSeries*>(chart->series().front());
    QVERIFY(series != nullptr);
    QCOMPARE(series->count(), 3);
    const auto axes = chart->axes(Qt::Horizontal);
    QCOMPARE(axes.size(), 1);
    const QStringList categories = static_cast<QBarCategoryAxis*>(axes.front())->categories();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The order of the names also fixes the indexes used below: 0 is "Not read", 1 is
    // A4.
    QCOMPARE(categories, (QStringList{QStringLiteral("Not read"), QStringLiteral("A4"),
                                      QStringLiteral("Letter")}));
    // Black and white, colour, not checked: A4 has 6, 2 and 0 pages.
    QCOMPARE(series->barSets()[0]->at(1), 6.0);
    QCOMPARE(series->barSets()[1]->at(1), 2.0);
    // The pages of the three files without facts: 5 + 7 + 1 = 13.
    QCOMPARE(series->barSets()[2]->at(0), 13.0);
  }

  void copyPutsTheTablesOnTheClipboard() {
    SummaryWindow* summary = Open();
    // Emptied first, so that text left from before cannot pass for the result of the click.
    QApplication::clipboard()->clear();
    QPushButton* copy = nullptr;
    for (QPushButton* button : summary->findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("&Copy")) copy = button;
    }
    QVERIFY(copy != nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    const QString text = QApplication::clipboard()->text();
    QVERIFY2(
        text.startsWith(QStringLiteral("Status\nStatus\tFiles\tPages\nDone\t4\t23\nTotal\t4\t23\n"
                                       "\nFolders\n")),
        qPrintable(text));
    // A folder's line includes its subfolders: 7 pages of =c.pdf and 1 of old/d.pdf make 2 files
    // and 8 pages. Here the folder has its full path, where the tree shows the last part.
    QVERIFY2(text.contains(QStringLiteral("\n/archive/box 2\t2\t8\t0.00\t0\t0\t8\n")),
             qPrintable(text));
    // The 8 A4 pages split into 2 in colour, 6 in black and white and 0 not checked, as in the
    // chart.
    QVERIFY2(text.contains(QStringLiteral("\nA4\tPortrait\t8\t2\t6\t0\n")), qPrintable(text));
    QCOMPARE(text, QString::fromStdString(summary->CopyText()));
  }

  void itFollowsTheTable() {
    SummaryWindow* summary = Open();
    AddRow(window_->Table(), "/archive/box 3/e.pdf", "4");
    // The new row brings 23 pages to 27, and changing its 4 pages to 6 below brings them to 29.
    // Both checks retry because the window may catch up only after events have run.
    QTRY_COMPARE(summary->FolderTree()->topLevelItem(0)->text(2), QStringLiteral("27"));
    QCOMPARE(summary->FolderTree()->topLevelItem(0)->childCount(), 3);
    window_->Table().SetCellText(window_->Table().RowCount() - 1, kColumnPages, "6");
    QTRY_COMPARE(summary->FolderTree()->topLevelItem(0)->text(2), QStringLiteral("29"));
  }

  void f1AsksForTheSummaryTopic() {
    SummaryWindow* summary = Open();
    // Asks with a widget inside the window, so the lookup has to find the topic of the window
    // around it.
    QCOMPARE(HelpContextFor(summary->FolderTree()), HelpContextOf(kDialogSummary));
  }

  void theKeyboardReachesEveryPart() {
    SummaryWindow* summary = Open();
    summary->FolderTree()->setFocus();
    QTRY_VERIFY(summary->FolderTree()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The cast gives both sides the same type, which QCOMPARE needs.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(summary->Chart()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The tab widget may take the focus itself or pass it to something inside it; either counts as
    // reaching it.
    QVERIFY(summary->Tabs()->isAncestorOf(QApplication::focusWidget()) ||
            QApplication::focusWidget() == summary->Tabs());
    QTest::keyClick(summary, Qt::Key_E, Qt::AltModifier);
    QCOMPARE(summary->Tabs()->currentIndex(), 3);
  }

  void aPriceListGivesTheEstimateAndABadOneSaysWhy() {
    SummaryWindow* summary = Open();
    const QString bad = temp_.filePath(QStringLiteral("bad.ini"));
    QFile badFile(bad);
    QVERIFY(badFile.open(QIODevice::WriteOnly));
    badFile.write("bw.A4 = 0.05\ncolour.A4 = lots\n");
    // Closing writes out the buffered text, which OnPriceList must find when it reads the file.
    badFile.close();
    dialogs_->paths.push_back(bad.toStdString());
    summary->OnPriceList();
    QVERIFY2(summary->PriceProblem()->text().contains(QStringLiteral("line 2")),
             qPrintable(summary->PriceProblem()->text()));
    // Holds only while no list has been accepted yet, since a refused list leaves an earlier one
    // in use. This test must therefore run before any other that loads a good list.
    QVERIFY(summary->Prices() == nullptr);
    const QString good = temp_.filePath(QStringLiteral("prices.ini"));
    QFile goodFile(good);
    QVERIFY(goodFile.open(QIODevice::WriteOnly));
    goodFile.write("bw.other = 0.10\nbw.A4 = 0.05\ncolour.A4 = 0.25\n");
    goodFile.close();
    dialogs_->paths.push_back(good.toStdString());
    summary->OnPriceList();
    QVERIFY(summary->Prices() != nullptr);
    const QString text = QString::fromStdString(summary->CopyText());
    // The Total line of the status table has a figure after its first tab, so it cannot match
    // three tabs in a row.
    QVERIFY2(text.contains(QStringLiteral("\nTotal\t\t\t")), qPrintable(text));
  }

  // A refused list leaves the estimate with the list it had, and says so by name.
  void aRefusedPriceListKeepsTheListInUseNamed() {
    SummaryWindow* summary = Open();
    const QString good = temp_.filePath(QStringLiteral("shop.ini"));
    QFile goodFile(good);
    QVERIFY(goodFile.open(QIODevice::WriteOnly));
    goodFile.write("bw.other = 0.10\ncolour.A4 = 0.25\nfile = 0.50\n");
    goodFile.close();
    dialogs_->paths.push_back(good.toStdString());
    summary->OnPriceList();
    QVERIFY(summary->Prices() != nullptr);
    // Taken before the bad list is tried, to be compared with the text afterwards.
    const QString estimate = QString::fromStdString(summary->CopyText());
    const QString bad = temp_.filePath(QStringLiteral("broken.ini"));
    QFile badFile(bad);
    QVERIFY(badFile.open(QIODevice::WriteOnly));
    // The first line is valid and differs from the list in use. If lines were applied one by one
    // before the error, bw.other would change to 0.20 here.
    badFile.write("bw.other = 0.20\nfile = a lot\n");
    badFile.close();
    dialogs_->paths.push_back(bad.toStdString());
    summary->OnPriceList();
    const QString said = summary->PriceProblem()->text();
    QVERIFY2(said.contains(QStringLiteral("line 2")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("still uses the prices from ") + good), qPrintable(said));
    QVERIFY(summary->Prices() != nullptr);
    // Prices are held as whole numbers in steps of 0.0001, so file = 0.50 becomes 5000.
    QCOMPARE(summary->Prices()->perFile, Price{5000});
    // What Copy and the workbook give is the estimate of the list named.
    QCOMPARE(QString::fromStdString(summary->CopyText()), estimate);
    summary->Tabs()->setCurrentIndex(3);
    // With QUORVEL_REFUSED_PRICES_SCREENSHOT set, the screen as it is now, for people.
    const QByteArray shot = qgetenv("QUORVEL_REFUSED_PRICES_SCREENSHOT");
    if (!shot.isEmpty()) {
      summary->raise();
      summary->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(summary));
      QTest::qWait(300);  // a picture for people: the window manager draws the frame
      // Runs the import tool of ImageMagick on the whole X screen and waits for it to end, so the
      // window is still up when the picture is taken.
      QProcess::execute(
          QStringLiteral("import"),
          {QStringLiteral("-window"), QStringLiteral("root"), QString::fromLocal8Bit(shot)});
    }
  }

  // Escape and the Close button (with a mnemonic of its own) close the window; the chart
  // shows when it has the focus.
  void keysCloseTheWindowAndTheChartShowsItsFocus() {
    SummaryWindow* summary = Open();
    QVERIFY(QTest::qWaitForWindowActive(summary));
    // Sent to the tree and not to the window, so the key must also work when a child has the
    // focus.
    QTest::keyClick(summary->FolderTree(), Qt::Key_Escape);
    QTRY_VERIFY(!summary->isVisible());
    // The same pointer is used after each closing. The test relies on closing to hide the window,
    // not delete it, and on the command to show that same window again.
    window_->OnCommand(kCmdSummary);
    QVERIFY(QTest::qWaitForWindowActive(summary));
    QPushButton* close = nullptr;
    for (QPushButton* button : summary->findChildren<QPushButton*>()) {
      // The mnemonic mark is taken out of a copy of the text, so the match does not depend on
      // which letter carries it.
      if (button->text().remove(QLatin1Char('&')) == QStringLiteral("Close")) close = button;
    }
    QVERIFY(close != nullptr);
    QCOMPARE(close->shortcut(), QKeySequence::mnemonic(close->text()));
    QVERIFY(!close->shortcut().isEmpty());
    QStringList mnemonics;
    for (QPushButton* button : summary->findChildren<QPushButton*>()) {
      const QKeySequence key = QKeySequence::mnemonic(button->text());
      // No two buttons may share a mnemonic. A button without one gives an empty string, so a
      // second such button would fail here too.
      QVERIFY2(!mnemonics.contains(key.toString()), qPrintable(key.toString()));
      mnemonics << key.toString();
    }
    close->click();
    QTRY_VERIFY(!summary->isVisible());
    window_->OnCommand(kCmdSummary);
    QVERIFY(QTest::qWaitForWindowActive(summary));
    summary->FolderTree()->setFocus();
    QTRY_VERIFY(summary->FolderTree()->hasFocus());
    // Taken while the tree has the focus. The second picture differs from it only if the chart
    // draws something for its own focus.
    const QImage without = summary->Chart()->grab().toImage();
    summary->Chart()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(summary->Chart()->hasFocus());
    const QImage with = summary->Chart()->grab().toImage();
    QVERIFY2(with != without, "the chart looks the same with the focus as without");
  }

  void saveAsSpreadsheetWritesAWorkbook() {
    QAction* save = MenuAction(window_->menuBar(), kCmdSaveSpreadsheet);
    QVERIFY(save != nullptr);
    QCOMPARE(save->text(), QStringLiteral("Save as &Spreadsheet..."));
    const QString path = temp_.filePath(QStringLiteral("out.xlsx"));
    dialogs_->paths.push_back(path.toStdString());
    save->trigger();
    QVERIFY(!dialogs_->fileDialogs.empty());
    QCOMPARE(dialogs_->fileDialogs.back().filters.front().second, std::string("*.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A workbook is a zip archive, and those start with the letters PK.
    QCOMPARE(file.read(2), QByteArray("PK"));
    file.close();
    QCOMPARE(dialogs_->messages,
             std::vector<std::string>{"Save as Spreadsheet: Saved " + path.toStdString()});
    // A new name must not bring up the question about replacing a file.
    QCOMPARE(dialogs_->questions, std::vector<std::string>{});
    dialogs_->messages.clear();
    // A workbook that is there is replaced only when the user says so.
    const std::string question = "Save as Spreadsheet: " + path.toStdString() +
                                 " already exists.\nDo you want to replace it?";
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Known contents, so that the read after the answer No can tell an untouched file from a
    // rewritten one.
    file.write("mine");
    file.close();
    dialogs_->paths.push_back(path.toStdString());
    dialogs_->answers.push_back(Answer::kNo);
    save->trigger();
    QCOMPARE(dialogs_->questions, std::vector<std::string>{question});
    QCOMPARE(dialogs_->messages, std::vector<std::string>{});
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("mine"));
    file.close();
    dialogs_->paths.push_back(path.toStdString());
    dialogs_->answers.push_back(Answer::kYes);
    save->trigger();
    // The recorder keeps adding to its list, so the question from the No round is still there
    // beside the new one.
    QCOMPARE(dialogs_->questions, (std::vector<std::string>{question, question}));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(2), QByteArray("PK"));
    file.close();
    // One message, not two: the list was emptied after the first save and the refused one added
    // nothing.
    QCOMPARE(dialogs_->messages,
             std::vector<std::string>{"Save as Spreadsheet: Saved " + path.toStdString()});
    dialogs_->questions.clear();
    dialogs_->messages.clear();
    // A place that takes no file: one message says why.
    dialogs_->paths.push_back(temp_.path().toStdString());
    save->trigger();
    QCOMPARE(dialogs_->messages,
             std::vector<std::string>{"Save as Spreadsheet: Can't write to " +
                                      temp_.path().toStdString() + ": Is a directory"});
    dialogs_->messages.clear();
  }

  // The suffix is added to a typed name that has none and names nothing yet; a name
  // that names something (a file, a device) is taken as it is. The spreadsheet's suffix
  // is lower case; the reports keep the suffix their dialogs always had.
  void typedNamesGetASuffixOnlyWhenTheyNameNothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("chosen");
    // Only the path is made here. Nothing of this name may exist in the directory, or the name
    // would be taken as it is and get no suffix.
    const QString shop = temp_.filePath(QStringLiteral("shop"));
    QTest::newRow("new name") << shop << "xlsx" << shop + QStringLiteral(".xlsx");
    QTest::newRow("report") << shop << "CSV" << shop + QStringLiteral(".CSV");
    QTest::newRow("name with a suffix")
        << shop + QStringLiteral(".ods") << "xlsx" << shop + QStringLiteral(".ods");
    QTest::newRow("a device") << "/dev/full"
                              << "xlsx"
                              << "/dev/full";
    const QString existing = temp_.filePath(QStringLiteral("existing"));
    QTest::newRow("a file that is there") << existing << "xlsx" << existing;
  }

  void typedNamesGetASuffixOnlyWhenTheyNameNothing() {
    QFETCH(QString, typed);
    QFETCH(QString, suffix);
    QFETCH(QString, chosen);
    // Made anew for each data row, so the row that names it finds a file there.
    QFile existing(temp_.filePath(QStringLiteral("existing")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    dialogs_.reset();  // the real dialog, typed into
    bool typedIn = false;
    // GetSaveFileName does not return until its dialog is closed. The timer is set before the call
    // and fires in the dialog's own event loop, where it can fill in the name.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      // The object name that Qt's own file dialog gives its name field; a native dialog has no
      // such child.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(name != nullptr);
      name->setText(typed);
      typedIn = true;
      // As Enter in the name field does.
      QTest::keyClick(name, Qt::Key_Return);
    });
    const std::optional<std::string> path = window_->Host().GetSaveFileName(
        {"Save as Spreadsheet", {{"Spreadsheet *.xlsx", "*.xlsx"}}, suffix.toStdString()});
    // The recorder is put back before the checks, because a failed check leaves the function at
    // once and the next data row and the cleanup would go on without one.
    dialogs_ = std::make_unique<test::DialogRecorder>();
    QVERIFY(typedIn);
    QVERIFY(path.has_value());
    QCOMPARE(QString::fromStdString(*path), chosen);
  }

  // With QUORVEL_SUMMARY_SCREENSHOT set, the window as the user sees it, for the manual.
  void cleanupTestCase() {
    const QByteArray shot = qgetenv("QUORVEL_SUMMARY_SCREENSHOT");
    if (!shot.isEmpty() && window_->Summary() != nullptr) {
      SummaryWindow* summary = Open();
      summary->Tabs()->setCurrentIndex(0);
      summary->resize(980, 620);
      QTest::qWait(200);
      // Grabs the whole screen and cuts out the frame, so the title bar drawn by the window
      // manager is in the picture.
      QGuiApplication::primaryScreen()
          ->grabWindow(0)
          .copy(summary->frameGeometry())
          .save(QString::fromLocal8Bit(shot));
    }
    // The window goes first, while the recorder it was made with is still there.
    window_.reset();
    dialogs_.reset();
  }
};

// Makes the QApplication and runs the private slots. The moc file is included below because the
// class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(SummaryWindowTest)
#include "SummaryWindowTest.moc"
