// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes as wide as their caption needs: a box sized for a short text ("Done.")
// would have its window manager cut the caption down to a few dots.
#pragma once

#include <QString>

class QMessageBox;

namespace quorvel {

// The width a window needs for `caption` in a title bar: the caption in a bold title font
// beside the room of an icon and three title-bar buttons.
int CaptionRoom(const QString& caption);
// Makes `box` at least CaptionRoom(its caption) wide.
void FitCaption(QMessageBox& box);

}  // namespace quorvel
