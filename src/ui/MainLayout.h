// SPDX-License-Identifier: GPL-3.0-or-later
// Where the main window's controls stand for an outer window size: the classic layout
// formulas, with the totals boxes grown so that any total is readable whole.
#pragma once

#include <QRect>
#include <QSize>

class QLineEdit;

namespace quorvel {

struct MainLayoutMetrics {
  int totalsBoxWidth = 50;  // a ten-digit total in the boxes' font (at least the formulas' 50)
  int topRowRight = 0;      // right edge of the controls at the top, which never move
  int tableMinHeight = 0;   // the table's header, one row and a scroll bar
};

struct MainLayout {
  QRect table, link, count, close, itemsBox, itemsLabel, pagesBox, pagesLabel;
};

// A label keeps this much room from the box to its left, as "Pages:" does from the Items box.
constexpr int kTotalsLabelGap = 6;
// The largest total a box holds: 2,147,483,647.
constexpr int kTotalsDigits = 10;

MainLayout ComputeMainLayout(QSize outer, const MainLayoutMetrics& metrics);
// The smallest outer size at which every control stands whole and none overlaps another.
QSize MinimumOuterSize(const MainLayoutMetrics& metrics);
// The width `box` needs to show any ten-digit number whole, frame and margins included.
int TotalsBoxWidth(const QLineEdit& box);

}  // namespace quorvel
