// SPDX-License-Identifier: GPL-3.0-or-later
// The totals boxes under Xvfb: every total up to ten digits is readable whole, at the
// window's first size and at the smallest size it allows, and no control overlaps another.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QTest>

#include "ui/LinkLabel.h"
#include "ui/MainLayout.h"
#include "ui/MainWindow.h"
#include "ui/QtHost.h"

using namespace quorvel;

namespace {

// Where a line edit draws its text: its contents rectangle as the style draws the frame,
// less the 2 pixels a line edit keeps either side of the text.
QRect TextArea(const QLineEdit& box) {
  QStyleOptionFrame option;
  option.initFrom(&box);
  option.rect = box.rect();
  option.lineWidth =
      box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
  option.state |= QStyle::State_Sunken;
  const QRect contents = box.style()->subElementRect(QStyle::SE_LineEditContents, &option, &box);
  return contents.marginsRemoved(box.textMargins()).adjusted(2, 0, -2, 0);
}

QString Describe(const QWidget* w) {
  const QRect r = w->geometry();
  return QStringLiteral("%1 at %2,%3 %4x%5")
      .arg(w->objectName())
      .arg(r.x())
      .arg(r.y())
      .arg(r.width())
      .arg(r.height());
}

enum class WindowSize { kFirst, kSmallest };

}  // namespace

class TotalsBoxesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MainWindow> window_;

  void Resize(WindowSize which) {
    Resize(which == WindowSize::kFirst ? QSize(640, 440) : window_->minimumSize());
  }

  // The window manager answers resize requests in turn, and an answer to an earlier request
  // can come after the window took the new size: ask until the size holds.
  void Resize(QSize size) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      window_->resize(size);
      QTRY_COMPARE(window_->size(), size);
      QTest::qWait(150);
      if (window_->size() == size) return;
    }
    QCOMPARE(window_->size(), size);
  }

 private slots:
  void initTestCase() {
    MainWindowOptions options;
    options.showSplash = false;
    options.workerPath = QUORVEL_TEST_WORKER;
    window_ = std::make_unique<MainWindow>(options);
    window_->ItemsBox()->setObjectName(QStringLiteral("Items box"));
    window_->PagesBox()->setObjectName(QStringLiteral("Pages box"));
    window_->CountButton()->setObjectName(QStringLiteral("Count button"));
    window_->CloseButton()->setObjectName(QStringLiteral("Close button"));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanupTestCase() { window_.reset(); }

  void everyDigitShows_data() {
    QTest::addColumn<long>("total");
    QTest::addColumn<WindowSize>("size");
    for (const long total : {0L, 999'999L, 2'097'307L, 2'147'483'647L}) {
      for (const auto& [name, size] : {std::pair{"first size", WindowSize::kFirst},
                                       std::pair{"smallest size", WindowSize::kSmallest}}) {
        QTest::addRow("%ld at the %s", total, name) << total << size;
      }
    }
  }

  void everyDigitShows() {
    QFETCH(long, total);
    QFETCH(WindowSize, size);
    Resize(size);
    DialogData data;
    data.m_nItems = static_cast<int>(total);
    data.m_lTotalPages = total;
    window_->Host().UpdateData(false, data);
    for (QLineEdit* box : {window_->ItemsBox(), window_->PagesBox()}) {
      const QString shown = box->text();
      QCOMPARE(shown, QString::number(total));
      const QRect area = TextArea(*box);
      // The text and the one column a line edit keeps for its cursor.
      const int needed = QFontMetrics(box->font()).horizontalAdvance(shown) + 1;
      QVERIFY2(needed <= area.width(),
               qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, %4 has %5")
                              .arg(box->objectName(), shown)
                              .arg(needed)
                              .arg(Describe(box))
                              .arg(area.width())));
      // A box too narrow scrolls its text to keep the cursor in sight: with the cursor at
      // the first digit or after the last, the box must look the same.
      box->setCursorPosition(0);
      const QImage fromStart = box->grab().toImage();
      box->end(false);
      const QImage fromEnd = box->grab().toImage();
      box->setCursorPosition(0);
      QVERIFY2(fromStart == fromEnd,
               qPrintable(box->objectName() + QStringLiteral(" scrolls \"") + shown + '"'));
    }
  }

  void boxesGrowInPlaceAndNothingOverlaps_data() {
    QTest::addColumn<WindowSize>("size");
    QTest::newRow("first size") << WindowSize::kFirst;
    QTest::newRow("smallest size") << WindowSize::kSmallest;
  }

  void boxesGrowInPlaceAndNothingOverlaps() {
    QFETCH(WindowSize, size);
    Resize(size);
    const int h = window_->height() + 2 * MainWindow::kSizingBorder;
    const QLineEdit* items = window_->ItemsBox();
    const QLineEdit* pages = window_->PagesBox();
    // The formulas' places; only the width grows, and "Pages:" moves no further than it must.
    const int width = items->width();
    QVERIFY2(width > 50, qPrintable(Describe(items)));
    QCOMPARE(items->geometry(), QRect(45, h - 80, width, 25));
    const int pagesLabel = std::max(110, 45 + width + kTotalsLabelGap);
    QCOMPARE(pages->geometry(), QRect(pagesLabel + 35, h - 80, width, 25));

    QList<QWidget*> controls{window_->TableView(),   window_->CountButton(),
                             window_->CloseButton(), window_->ItemsBox(),
                             window_->PagesBox(),    window_->SubFoldersBox()};
    for (QLabel* label : window_->centralWidget()->findChildren<QLabel*>()) {
      if (label != window_->WebLink()) controls << label;
    }
    for (int i = 0; i < controls.size(); ++i) {
      QWidget* a = controls[i];
      QVERIFY2(a->parentWidget()->rect().contains(a->geometry()),
               qPrintable(Describe(a) + QStringLiteral(" is cut by the window's edge")));
      for (int j = i + 1; j < controls.size(); ++j) {
        QWidget* b = controls[j];
        QVERIFY2(!a->geometry().intersects(b->geometry()),
                 qPrintable(Describe(a) + QStringLiteral(" overlaps ") + Describe(b)));
      }
      // The link's box reaches up under the totals (the formulas say so); its text does not.
      const QRect linkText =
          window_->WebLink()->contentsRect().translated(window_->WebLink()->pos());
      QVERIFY2(!a->geometry().intersects(linkText),
               qPrintable(Describe(a) + QStringLiteral(" overlaps the link's text")));
    }
  }

  void windowCannotShrinkPastTheSmallestSize() {
    Resize(WindowSize::kFirst);
    const QSize smallest = window_->minimumSize();
    window_->resize(smallest - QSize(100, 50));
    QTRY_COMPARE(window_->size(), smallest);
  }
};

QTEST_MAIN(TotalsBoxesTest)
#include "TotalsBoxesTest.moc"
