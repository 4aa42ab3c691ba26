// SPDX-License-Identifier: GPL-3.0-or-later
// One seam through which every dialog the Qt Host would show can be answered without
// showing it: the window tests install a hook that records and answers; the program
// installs none and records nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Host.h"

namespace quorvel {

struct DialogRequest {
  enum class Kind { kYesNoCancel, kYesNo, kMessage, kNotice, kOpenFile, kSaveFile, kFolder };
  Kind kind;
  std::string text;     // message text; empty for file dialogs
  std::string caption;  // caption or dialog title
  const FileDialogSetup* setup = nullptr;
};

struct DialogReply {
  Answer answer = Answer::kOk;
  std::optional<std::string> path;  // the chosen file or folder; nothing = cancelled
};

// Returns a reply to answer the dialog, or nothing to show it as usual.
using DialogHook = std::function<std::optional<DialogReply>(const DialogRequest&)>;
void SetDialogHook(DialogHook hook);
std::optional<DialogReply> AskDialogHook(const DialogRequest& request);

}  // namespace quorvel
