// SPDX-License-Identifier: GPL-3.0-or-later
// What a window manager reads of a window: its Motif hints and its size hints, read
// straight from the X server (kept apart: Xlib's macros clash with Qt's names).
#pragma once

#include <QString>

namespace quorvel::test {

struct WindowHints {
  bool motifGiven = false;           // _MOTIF_WM_HINTS is set
  unsigned long motifFlags = 0;      // which of its fields count
  unsigned long motifFunctions = 0;  // what the window manager may offer
  bool fixedSize = false;            // minimum size == maximum size
  QString sizes;                     // "min WxH max WxH", for messages
};

WindowHints ReadWindowHints(unsigned long window);

constexpr unsigned long kMotifFunctionsGiven = 1;
constexpr unsigned long kMotifAll = 1, kMotifMinimise = 8, kMotifMaximise = 16, kMotifClose = 32;

}  // namespace quorvel::test
