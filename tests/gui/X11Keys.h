// SPDX-License-Identifier: GPL-3.0-or-later
// Keys pressed as the X server gets them from a keyboard (XTest), so that the window
// manager's own keys (Alt+F4) reach it. Kept apart: Xlib's macros clash with Qt's names.
#pragma once

#include <initializer_list>

namespace quorvel::test {

// Presses the keys (X keysym names such as "Alt_L", "F4") in order, then lets them go in
// the reverse order; false when there is no display or a key is unknown.
bool PressKeys(std::initializer_list<const char*> keysyms);

// The window the window manager says has the focus (_NET_ACTIVE_WINDOW), or 0.
unsigned long ActiveWindow();

}  // namespace quorvel::test
