// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Keys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace quorvel::test {

// Sends fake key events to the X server and reads the focused window from a root window property;
// each call opens and closes its own display connection, so the two share no state.
bool PressKeys(std::initializer_list<const char*> keysyms) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  std::vector<KeyCode> codes;
  // All names are resolved before the first press, so an unknown one returns false with no key
  // left down.
  for (const char* name : keysyms) {
    const KeySym sym = XStringToKeysym(name);
    // 0 stands for both failures: an unknown name, and a keysym that no key on the current
    // keyboard map produces.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) {
      XCloseDisplay(display);
      return false;
    }
    codes.push_back(code);
  }
  for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  // For Alt_L, F4 this releases F4 while Alt_L is still down.
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    XTestFakeKeyEvent(display, *it, False, CurrentTime);
  }
  // Waits until the server has processed the queued events; the windows receiving them may still
  // react later.
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

unsigned long ActiveWindow() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  unsigned long window = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    // Xlib hands format 32 items over as C longs, 8 bytes each on 64-bit Linux, hence the cast to
    // unsigned long. A missing property also gives Success, but with count 0, so the result stays
    // 0.
    if (format == 32 && count == 1) window = *reinterpret_cast<const unsigned long*>(data);
    XFree(data);
  }
  XCloseDisplay(display);
  return window;
}

}  // namespace quorvel::test
