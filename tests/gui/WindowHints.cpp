// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowHints.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvel::test {

// Reads a window's Motif and size hints over an X connection that is opened and closed within the
// call, so it reports what the server holds, not what Qt remembers. Whatever cannot be read keeps
// its default: without a display, motifGiven and fixedSize stay false and sizes stays empty.
WindowHints ReadWindowHints(unsigned long window) {
  WindowHints hints;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return hints;
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, motif, 0, 5, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    // Xlib hands over 32-bit items as an array of longs, even where a long has 64 bits, hence the
    // cast.
    if (format == 32 && count == 5) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      hints.motifGiven = true;
      hints.motifFlags = values[0];
      hints.motifFunctions = values[1];
    }
    XFree(data);
  }
  XSizeHints size{};
  long supplied = 0;
  if (XGetWMNormalHints(display, window, &size, &supplied) != 0) {
    hints.fixedSize = (size.flags & PMinSize) && (size.flags & PMaxSize) &&
                      size.min_width == size.max_width && size.min_height == size.max_height;
    hints.sizes = QStringLiteral("min %1x%2 max %3x%4")
                      .arg(size.min_width)
                      .arg(size.min_height)
                      .arg(size.max_width)
                      .arg(size.max_height);
  }
  XCloseDisplay(display);
  return hints;
}

}  // namespace quorvel::test
