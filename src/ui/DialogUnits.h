// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog layouts are given in dialog units of an 8-point dialog font; these turn them
// into pixels (6 x 13 pixel base units: 1.5 px across, 1.625 px down per unit).
#pragma once

#include <QRect>
#include <QWidget>

namespace quorvel {

constexpr int DluX(int units) { return units * 3 / 2; }
constexpr int DluY(int units) { return units * 13 / 8; }
inline QRect DluRect(int x, int y, int width, int height) {
  return {DluX(x), DluY(y), DluX(width), DluY(height)};
}

// The program's windows use an 8-point font, as their layouts were drawn for.
inline void UseDialogFont(QWidget* widget) {
  QFont font = widget->font();
  font.setPointSize(8);
  widget->setFont(font);
}

}  // namespace quorvel
