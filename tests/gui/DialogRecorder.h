// SPDX-License-Identifier: GPL-3.0-or-later
// Answers the Qt Host's dialogs in window tests: records every request and answers
// from queues (questions, file names); notices and messages are accepted.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/DialogHook.h"

namespace quorvel::test {

class DialogRecorder {
 public:
  DialogRecorder() {
    SetDialogHook([this](const DialogRequest& request) -> std::optional<DialogReply> {
      requests.push_back(request);
      requests.back().setup = nullptr;  // the setup lives only during the call
      if (request.setup != nullptr) fileDialogs.push_back(*request.setup);
      DialogReply reply;
      switch (request.kind) {
        case DialogRequest::Kind::kNotice: notices.push_back(request.text); return reply;
        case DialogRequest::Kind::kMessage:
          messages.push_back(request.caption + ": " + request.text);
          return reply;
        case DialogRequest::Kind::kYesNoCancel:
        case DialogRequest::Kind::kYesNo:
          questions.push_back(request.caption + ": " + request.text);
          if (answers.empty()) {
            unexpected.push_back(request.text);
            reply.answer =
                request.kind == DialogRequest::Kind::kYesNo ? Answer::kNo : Answer::kCancel;
          } else {
            reply.answer = answers.front();
            answers.pop_front();
          }
          return reply;
        case DialogRequest::Kind::kOpenFile:
        case DialogRequest::Kind::kSaveFile:
        case DialogRequest::Kind::kFolder:
          if (!paths.empty()) {
            reply.path = paths.front();
            paths.pop_front();
          }
          return reply;
      }
      return std::nullopt;
    });
  }
  ~DialogRecorder() { SetDialogHook(nullptr); }
  DialogRecorder(const DialogRecorder&) = delete;
  DialogRecorder& operator=(const DialogRecorder&) = delete;

  std::deque<Answer> answers;                    // for questions, in order
  std::deque<std::optional<std::string>> paths;  // for file and folder dialogs
  std::vector<DialogRequest> requests;
  std::vector<FileDialogSetup> fileDialogs;
  std::vector<std::string> notices;
  std::vector<std::string> messages;    // "caption: text"
  std::vector<std::string> questions;   // "caption: text"
  std::vector<std::string> unexpected;  // questions asked with no answer queued
};

}  // namespace quorvel::test
