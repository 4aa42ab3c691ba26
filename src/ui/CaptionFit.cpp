// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CaptionFit.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace quorvel {

int CaptionRoom(const QString& caption) {
  // Window managers draw titles in a bold face of the desktop font; their icon and buttons
  // are about as wide as the title bar is high.
  QFont title = QApplication::font();
  title.setBold(true);
  const QFontMetrics metrics(title);
  const int button = metrics.height() + 8;
  constexpr int kIconAndButtons = 4;
  constexpr int kPadding = 16;
  return metrics.horizontalAdvance(caption) + kIconAndButtons * button + 2 * kPadding;
}

void FitCaption(QMessageBox& box) {
  // A message box sizes itself to the minimum of its layout when it shows: a spacer across
  // the layout's full width raises that minimum.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  const QMargins margins = grid->contentsMargins();
  const int width = CaptionRoom(box.windowTitle()) - margins.left() - margins.right();
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace quorvel
