// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HelpRouting.h"

#include <QKeyEvent>
#include <QWidget>
#include <utility>

#include "support/HelpContents.h"
#include "ui/HelpViewer.h"

namespace quorvel {

namespace {

// The windows that answer help, by class, with their dialog ids.
constexpr std::pair<const char*, int> kHelpWindows[] = {
    {"quorvel::MainWindow", kDialogMain},       {"quorvel::AboutBox", kDialogAbout},
    {"quorvel::OptionsDialog", kDialogOptions}, {"quorvel::ProcessingWindow", kDialogProcessing},
    {"quorvel::ScanWindow", kDialogScan},       {"quorvel::SummaryWindow", kDialogSummary},
};

}  // namespace

int HelpContextFor(const QWidget* widget) {
  // Up from the widget's window through its owners: a message box or file dialog asks
  // for the topic of the window it belongs to.
  for (const QWidget* window = widget ? widget->window() : nullptr; window != nullptr;
       window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
    if (window->inherits("quorvel::HelpViewer")) return 0;
    for (const auto& [className, dialogId] : kHelpWindows) {
      if (window->inherits(className)) return HelpContextOf(dialogId);
    }
  }
  return 0;
}

void WinHelp(QWidget* caller, int context) { HelpViewer::Instance(caller)->ShowContext(context); }

HelpKeyFilter::HelpKeyFilter(QWidget* mainWindow) : QObject(mainWindow), mainWindow_(mainWindow) {}

bool HelpKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (key->key() != Qt::Key_F1) return false;
  // F1 with Shift, Ctrl or Alt asks for nothing.
  if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;
  if (key->isAutoRepeat()) return true;
  const int context = HelpContextFor(static_cast<QWidget*>(watched));
  if (context == 0) return false;
  WinHelp(mainWindow_, context);
  return true;
}

}  // namespace quorvel
