// SPDX-License-Identifier: GPL-3.0-or-later
// Help requests: "&HTML Help" and F1 ask for the topic of the window that holds the
// keyboard focus, by its context number, and the help viewer shows it.
#pragma once

#include <QObject>

class QWidget;

namespace quorvel {

// The context number of the window `widget` belongs to (the first window up its chain
// that answers help); 0 for the help viewer itself and for widgets of no such window.
int HelpContextFor(const QWidget* widget);

// The one place help is shown: the viewer, owned by `caller` (the main window), opened
// at the topic for `context`.
void WinHelp(QWidget* caller, int context);

// Watches every key of the program for F1 (without Shift, Ctrl or Alt) and asks for the
// topic of the window the key was meant for. Installed on the application by the main
// window, whose viewer it opens.
class HelpKeyFilter final : public QObject {
  Q_OBJECT
 public:
  explicit HelpKeyFilter(QWidget* mainWindow);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* mainWindow_;
};

}  // namespace quorvel
