// SPDX-License-Identifier: GPL-3.0-or-later
// Top-level windows of an X display, through Xlib and XTest: what Reader validation
// needs to find, close and answer the Reader's windows.
#pragma once

#include <memory>

#include "platform/TopLevelWindows.h"

namespace quorvel {

// nullptr when no X display can be opened.
std::unique_ptr<TopLevelWindows> OpenX11Windows();

}  // namespace quorvel
