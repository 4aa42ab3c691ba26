// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainLayout.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace quorvel {

namespace {

constexpr int kFormulaBoxWidth = 50;
// Where "Pages:" stands when the totals boxes are `boxWidth` wide.
int PagesLabelLeft(int boxWidth) { return std::max(110, 45 + boxWidth + kTotalsLabelGap); }

QRect Box(int x, int y, int width, int height) {
  return {x, y, std::max(0, width), std::max(0, height)};
}

}  // namespace

MainLayout ComputeMainLayout(QSize outer, const MainLayoutMetrics& metrics) {
  const int w = outer.width();
  const int h = outer.height();
  const int boxWidth = std::max(kFormulaBoxWidth, metrics.totalsBoxWidth);
  // Only the boxes grow; "Pages:" and its box move right just far enough to stay clear.
  const int pagesLabelLeft = PagesLabelLeft(boxWidth);
  MainLayout layout;
  layout.table = Box(0, 25, w - 8, h - 115);
  layout.link = Box(7, h - 59, 170, h - 59);
  layout.count = Box(w / 2 - 50, h - 75, 100, 25);
  layout.close = Box(w - 80, h - 75, 70, 25);
  layout.itemsBox = Box(45, h - 80, boxWidth, 25);
  layout.itemsLabel = Box(10, h - 80, 35, 25);
  layout.pagesBox = Box(pagesLabelLeft + 35, h - 80, boxWidth, 25);
  layout.pagesLabel = Box(pagesLabelLeft, h - 80, 35, 25);
  return layout;
}

QSize MinimumOuterSize(const MainLayoutMetrics& metrics) {
  const int boxWidth = std::max(kFormulaBoxWidth, metrics.totalsBoxWidth);
  const int pagesRight = PagesLabelLeft(boxWidth) + 35 + boxWidth;
  // The Count button (W / 2 - 50) clear of the Pages box, the Close button (W - 80) clear
  // of the Count button, and the top row whole inside the window (W - 8 wide), as far
  // from its right edge as "Items:" stands from its left.
  constexpr int kEdgeMargin = 10;
  const int width =
      std::max({2 * (pagesRight + kTotalsLabelGap + 50), 2 * (50 + kTotalsLabelGap + 80),
                metrics.topRowRight + kEdgeMargin + 8});
  // The table (H - 115 high) shows its header, a row and its scroll bar.
  const int height = 115 + std::max(0, metrics.tableMinHeight);
  return {width, height};
}

int TotalsBoxWidth(const QLineEdit& box) {
  const QFontMetrics metrics(box.font());
  int digits = 0;
  for (char d = '0'; d <= '9'; ++d) {
    digits = std::max(digits, metrics.horizontalAdvance(QString(kTotalsDigits, QLatin1Char(d))));
  }
  // The frame as the style draws it, measured on a box of any width.
  QStyleOptionFrame option;
  option.initFrom(&box);
  option.rect = QRect(0, 0, 100, 100);
  option.lineWidth =
      box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
  option.state |= QStyle::State_Sunken;
  const int frame =
      100 - box.style()->subElementRect(QStyle::SE_LineEditContents, &option, &box).width();
  // A line edit keeps 2 pixels either side of its text and one column for the cursor.
  constexpr int kLineEditMargins = 2 * 2 + 1;
  const QMargins text = box.textMargins();
  return digits + frame + kLineEditMargins + text.left() + text.right();
}

}  // namespace quorvel
