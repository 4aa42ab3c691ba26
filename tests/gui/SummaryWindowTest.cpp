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
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "WindowFixture.h"
#include "support/HelpContents.h"
#include "ui/HelpRouting.h"
#include "ui/SummaryWindow.h"

using namespace quorvel;

namespace {

void AddRow(FileTable& table, const std::string& path, const std::string& pages,
            std::shared_ptr<const PageFacts> facts = nullptr) {
  const int row = table.InsertRow(
      table.RowCount(),
      RowCells{"Yes", path, "1000", "Done", pages, "2026-12-16 10:00:00", "2026-12-16 10:00:00"});
  if (facts) table.SetFacts(row, std::move(facts));
}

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

class SummaryWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::DialogRecorder> dialogs_;
  std::unique_ptr<MainWindow> window_;
  QTemporaryDir temp_;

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
    facts->sizes = {{595.2756, 841.8898, 0, 1, 8}, {612, 792, 0, 9, 10}};
    facts->colourRead = true;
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
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    QCOMPARE(top->text(0), QStringLiteral("/archive"));
    QCOMPARE(top->text(1), QStringLiteral("4"));
    QCOMPARE(top->text(2), QStringLiteral("23"));
    QVERIFY(top->isExpanded());
    QCOMPARE(top->childCount(), 2);
    QCOMPARE(top->child(0)->text(0), QStringLiteral("box 1"));
    QCOMPARE(top->child(0)->text(2), QStringLiteral("15"));
    QCOMPARE(top->child(0)->text(4), QStringLiteral("3"));
    QCOMPARE(top->child(1)->child(0)->text(0), QStringLiteral("old"));
  }

  void foldersSortByTheirFigures() {
    QTreeWidget* tree = Open()->FolderTree();
    tree->sortByColumn(2, Qt::DescendingOrder);
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("box 1"));
    tree->sortByColumn(2, Qt::AscendingOrder);
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("box 2"));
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
    QCOMPARE(categories, (QStringList{QStringLiteral("Not read"), QStringLiteral("A4"),
                                      QStringLiteral("Letter")}));
    // Black and white, colour, not checked: A4 has 6, 2 and 0 pages.
    QCOMPARE(series->barSets()[0]->at(1), 6.0);
    QCOMPARE(series->barSets()[1]->at(1), 2.0);
    QCOMPARE(series->barSets()[2]->at(0), 13.0);
  }

  void copyPutsTheTablesOnTheClipboard() {
    SummaryWindow* summary = Open();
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
    QVERIFY2(text.contains(QStringLiteral("\n/archive/box 2\t2\t8\t0.00\t0\t0\t8\n")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\nA4\tPortrait\t8\t2\t6\t0\n")), qPrintable(text));
    QCOMPARE(text, QString::fromStdString(summary->CopyText()));
  }

  void itFollowsTheTable() {
    SummaryWindow* summary = Open();
    AddRow(window_->Table(), "/archive/box 3/e.pdf", "4");
    QTRY_COMPARE(summary->FolderTree()->topLevelItem(0)->text(2), QStringLiteral("27"));
    QCOMPARE(summary->FolderTree()->topLevelItem(0)->childCount(), 3);
    window_->Table().SetCellText(window_->Table().RowCount() - 1, kColumnPages, "6");
    QTRY_COMPARE(summary->FolderTree()->topLevelItem(0)->text(2), QStringLiteral("29"));
  }

  void f1AsksForTheSummaryTopic() {
    SummaryWindow* summary = Open();
    QCOMPARE(HelpContextFor(summary->FolderTree()), HelpContextOf(kDialogSummary));
  }

  void theKeyboardReachesEveryPart() {
    SummaryWindow* summary = Open();
    summary->FolderTree()->setFocus();
    QTRY_VERIFY(summary->FolderTree()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(summary->Chart()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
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
    badFile.close();
    dialogs_->paths.push_back(bad.toStdString());
    summary->OnPriceList();
    QVERIFY2(summary->PriceProblem()->text().contains(QStringLiteral("line 2")),
             qPrintable(summary->PriceProblem()->text()));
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
    QVERIFY2(text.contains(QStringLiteral("\nTotal\t\t\t")), qPrintable(text));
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
    QCOMPARE(file.read(2), QByteArray("PK"));
    QCOMPARE(dialogs_->messages, std::vector<std::string>{});
    // A place that takes no file: one message says why.
    dialogs_->paths.push_back(temp_.path().toStdString());
    save->trigger();
    QCOMPARE(dialogs_->messages,
             std::vector<std::string>{"Save as Spreadsheet: Can't write to " +
                                      temp_.path().toStdString() + ": Is a directory"});
    dialogs_->messages.clear();
  }

  // With QUORVEL_SUMMARY_SCREENSHOT set, the window as the user sees it, for the manual.
  void cleanupTestCase() {
    const QByteArray shot = qgetenv("QUORVEL_SUMMARY_SCREENSHOT");
    if (!shot.isEmpty() && window_->Summary() != nullptr) {
      SummaryWindow* summary = Open();
      summary->Tabs()->setCurrentIndex(0);
      summary->resize(980, 620);
      QTest::qWait(200);
      QGuiApplication::primaryScreen()
          ->grabWindow(0)
          .copy(summary->frameGeometry())
          .save(QString::fromLocal8Bit(shot));
    }
    window_.reset();
    dialogs_.reset();
  }
};

QTEST_MAIN(SummaryWindowTest)
#include "SummaryWindowTest.moc"
