// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DialogHook.h"

namespace quorvel {

namespace {
// Holds the process's one dialog hook; while none is set, asking yields nothing and the caller
// shows its dialog.
DialogHook& Hook() {
  static DialogHook hook;
  return hook;
}
}  // namespace

void SetDialogHook(DialogHook hook) { Hook() = std::move(hook); }

std::optional<DialogReply> AskDialogHook(const DialogRequest& request) {
  if (!Hook()) return std::nullopt;
  return Hook()(request);
}

}  // namespace quorvel
