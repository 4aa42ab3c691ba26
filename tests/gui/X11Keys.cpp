// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace quorvel::test {

bool PressKeys(std::initializer_list<const char*> keysyms) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  std::vector<KeyCode> codes;
  for (const char* name : keysyms) {
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) {
      XCloseDisplay(display);
      return false;
    }
    codes.push_back(code);
  }
  for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    XTestFakeKeyEvent(display, *it, False, CurrentTime);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace quorvel::test
