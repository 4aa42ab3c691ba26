// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/ReaderValidation.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

namespace quorvel {

namespace {

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

bool IsSweepTitle(const std::string& title) {
  return Contains(title, "Acrobat") || Contains(title, "Adobe Reader");
}

bool IsErrorBoxTitle(const std::string& title) {
  return title == "Acrobat Reader" || title == "Adobe Reader";
}

}  // namespace

ReaderValidator::ReaderValidator(TopLevelWindows* windows, ReaderTiming timing)
    : windows_(windows), timing_(timing) {}

ReaderValidator::~ReaderValidator() {
  ReapFinished();
  // A Reader still open is the user's to close now; it is not killed with us.
  for (ChildProcess& reader : started_) reader.Release();
}

std::string ReaderStartProblem(const std::string& readerPath, int error) {
  std::string why;
  switch (error) {
    case ENOENT: why = "there is no such program"; break;
    case EACCES:
    case EPERM: why = "it is not an executable program"; break;
    case ENOEXEC: why = "it is not a program this system can run"; break;
    default: why = std::strerror(error); break;
  }
  return "The Reader \"" + readerPath + "\" could not be started: " + why + ".";
}

void ReaderValidator::ReapFinished() {
  std::vector<ChildProcess> running;
  for (ChildProcess& reader : started_) {
    if (!reader.TryReap()) running.push_back(std::move(reader));
  }
  started_ = std::move(running);
}

void ReaderValidator::NewRun() { unavailable_.clear(); }

void ReaderValidator::Begin(const std::string& readerPath, const std::string& path) {
  readerPath_ = readerPath;
  path_ = path;
  polls_ = 0;
  verdict_ = -1;
  // Once the Reader is known not to start in this run, each file is settled at once
  // instead of after the wait for a window that cannot appear.
  if (!unavailable_.empty()) {
    step_ = Step::kDone;
    return;
  }
  if (windows_ == nullptr) {
    unavailable_ = "There is no X display to watch the Reader on.";
    step_ = Step::kDone;
    return;
  }
  ReapFinished();
  CloseReaderWindows();
  step_ = Step::kLaunch;
}

void ReaderValidator::Settle(int verdict) {
  verdict_ = verdict;
  step_ = Step::kDone;
}

int ReaderValidator::NextPollMs() const {
  switch (step_) {
    case Step::kLaunch:
    case Step::kAppear:
    case Step::kWatch: return timing_.pollMs;
    default: return 0;
  }
}

bool ReaderValidator::Poll() {
  switch (step_) {
    case Step::kIdle:
    case Step::kDone: return true;
    case Step::kLaunch: {
      if (readerPath_.empty()) {
        unavailable_ = "No Reader program is set in Options.";
        Settle(-1);
        return true;
      }
      if (const int error = LaunchReader(readerPath_, path_); error != 0) {
        unavailable_ = ReaderStartProblem(readerPath_, error);
        Settle(-1);
        return true;
      }
      step_ = Step::kAppear;
      polls_ = 0;
      return false;
    }
    case Step::kAppear:
      if (IsReaderWindowOpen()) {
        step_ = Step::kWatch;
        polls_ = 0;
        verdict_ = 1;
      } else if (++polls_ >= timing_.appearPolls) {
        // Started, but no window came: it is watched for an error box all the same.
        step_ = Step::kWatch;
        polls_ = 0;
        verdict_ = 1;
      }
      return false;
    case Step::kWatch:
      if (polls_ >= timing_.watchPolls || !IsReaderWindowOpen()) {
        CloseReaderWindows();
        Settle(verdict_);
        return true;
      }
      ++polls_;
      if (CloseReaderErrorBox()) verdict_ = 0;
      return false;
  }
  return true;
}

void ReaderValidator::CloseReaderWindows() {
  // Closing changes the list, so the walk starts again after each close; a window that
  // ignores the request is visited once only, so the sweep always ends.
  std::set<WindowId> asked;
  bool restarted = true;
  while (restarted) {
    restarted = false;
    for (const WindowInfo& w : windows_->List()) {
      if (!IsSweepTitle(w.title) || asked.count(w.id) != 0) continue;
      asked.insert(w.id);
      windows_->Close(w.id);
      restarted = true;
      break;
    }
  }
}

int ReaderValidator::LaunchReader(const std::string& readerPath, const std::string& path) {
  if (readerPath.empty()) return ENOENT;
  // An argument vector, never a shell: blanks and quotes in either path stay data. A
  // relative name gets "./" in front, so that "-x.pdf" is a file and never an option.
  // Its own process group keeps the terminal's Ctrl+C for us.
  SpawnOptions spawn;
  spawn.argv = {readerPath, !path.empty() && path.front() != '/' ? "./" + path : path};
  spawn.newProcessGroup = true;
  SpawnResult started = Spawn(spawn);
  if (started.error != 0) return started.error;
  started_.push_back(std::move(started.child));
  return 0;
}

bool ReaderValidator::IsReaderWindowOpen() {
  for (const WindowInfo& w : windows_->List()) {
    if (Contains(w.title, "Reader")) return true;
  }
  return false;
}

bool ReaderValidator::CloseReaderErrorBox() {
  for (const WindowInfo& w : windows_->List()) {
    if (!IsErrorBoxTitle(w.title) || w.outerHeight >= timing_.errorBoxMaxHeight) continue;
    if (w.title == "Adobe Reader") DismissAdobeReaderBox();
    windows_->Close(w.id);
    return true;
  }
  return false;
}

void ReaderValidator::DismissAdobeReaderBox() {
  const std::optional<WindowInfo> box = windows_->FindByTitle("Adobe Reader");
  if (!box || box->outerHeight >= timing_.errorBoxMaxHeight) return;
  // The box's "OK" button stands three levels down: first child, its first child, then
  // that one's first child and its following siblings.
  WindowId parent = box->id;
  for (int depth = 0; depth < 2; ++depth) {
    const std::vector<WindowId> children = windows_->Children(parent);
    if (children.empty()) return;
    parent = children.front();
  }
  bool foundOk = false;
  for (WindowId child : windows_->Children(parent)) {
    if (windows_->Text(child) == "OK") {
      foundOk = true;
      break;
    }
  }
  if (!foundOk) return;
  windows_->BringToFront(box->id);
  SendEnterKey();
}

void ReaderValidator::SendEnterKey() {
  std::this_thread::sleep_for(std::chrono::milliseconds(timing_.keyPauseMs));
  windows_->SendEnter();
}

}  // namespace quorvel
