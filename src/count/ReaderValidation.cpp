// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/ReaderValidation.h"

#include <chrono>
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

ReaderValidator::ReaderValidator(TopLevelWindows* windows, std::function<void()> pump,
                                 ReaderTiming timing)
    : windows_(windows), pump_(std::move(pump)), timing_(timing) {}

ReaderValidator::~ReaderValidator() {
  ReapFinished();
  // A Reader still open is the user's to close now; it is not killed with us.
  for (ChildProcess& reader : started_) reader.Release();
}

void ReaderValidator::Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void ReaderValidator::ReapFinished() {
  std::vector<ChildProcess> running;
  for (ChildProcess& reader : started_) {
    if (!reader.TryReap()) running.push_back(std::move(reader));
  }
  started_ = std::move(running);
}

int ReaderValidator::ValidateWithReader(const std::string& readerPath, const std::string& path) {
  // Without a window system nothing could be watched: say so at once instead of
  // waiting five seconds for a window that cannot appear.
  if (windows_ == nullptr) return -1;
  ReapFinished();
  CloseReaderWindows();
  pump_();
  Wait(timing_.pollMs);

  const bool launched = LaunchReader(readerPath, path);
  for (int i = 0; i < timing_.appearPolls; ++i) {
    if (IsReaderWindowOpen()) break;
    pump_();
    Wait(timing_.pollMs);
  }
  if (!launched) return -1;

  int result = 1;
  for (int round = 0; round < timing_.watchPolls && IsReaderWindowOpen(); ++round) {
    pump_();
    Wait(timing_.pollMs);
    if (CloseReaderErrorBox()) result = 0;
  }
  CloseReaderWindows();
  return result;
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

bool ReaderValidator::LaunchReader(const std::string& readerPath, const std::string& path) {
  pump_();
  if (readerPath.empty()) return false;
  // An argument vector, never a shell: blanks and quotes in either path stay data. Its
  // own process group keeps the terminal's Ctrl+C for us.
  SpawnOptions spawn;
  spawn.argv = {readerPath, path};
  spawn.newProcessGroup = true;
  SpawnResult started = Spawn(spawn);
  if (started.error != 0) return false;
  started_.push_back(std::move(started.child));
  return true;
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
  Wait(timing_.keyPauseMs);
  windows_->SendEnter();
}

}  // namespace quorvel
