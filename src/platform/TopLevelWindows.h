// SPDX-License-Identifier: GPL-3.0-or-later
// The window system's top-level windows as Reader validation sees them: listed top to
// bottom with title and outer height, closed politely, and one keystroke to a box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

using WindowId = std::uint64_t;

struct WindowInfo {
  WindowId id = 0;
  std::string title;
  int outerHeight = 0;  // frame included
};

class TopLevelWindows {
 public:
  virtual ~TopLevelWindows() = default;
  // Mapped top-level windows of every program, topmost first.
  virtual std::vector<WindowInfo> List() = 0;
  // Asks the window to close (it may refuse).
  virtual void Close(WindowId window) = 0;
  // The topmost window whose title is exactly `title`.
  virtual std::optional<WindowInfo> FindByTitle(const std::string& title) = 0;
  // Child windows, first to last, and a child's text.
  virtual std::vector<WindowId> Children(WindowId window) = 0;
  virtual std::string Text(WindowId window) = 0;
  // Raises the window and gives it the keyboard focus.
  virtual void BringToFront(WindowId window) = 0;
  // One press and release of Enter, to whatever has the focus.
  virtual void SendEnter() = 0;
};

}  // namespace quorvel
