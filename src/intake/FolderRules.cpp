// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/FolderRules.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Judges a typed folder path by its text and, once the user agrees, makes the levels it lacks.
// ValidateFolder runs CheckFolderPath first for the form alone and, after the question, again to
// create, so a malformed path is turned down before anything is made on disk.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool IsEdgeCharacter(char c) { return c == '\t' || c == ' ' || c == '.'; }

}  // namespace

bool IsValidFolderName(std::string_view name) {
  if (name.empty()) return false;
  // This also turns down ".", ".." and hidden names such as ".cache".
  if (IsEdgeCharacter(name.front()) || IsEdgeCharacter(name.back())) return false;
  return name.find_first_of("\"*/:<>?\\|") == std::string_view::npos;
}

int CheckFolderPath(std::string_view path, bool checkOnly) {
  if (path.empty() || path.front() != '/') return kFolderWrongForm;
  if (path.size() == 1) {
    if (checkOnly) return kFolderGood;
    return Exists("/") ? kFolderGood : kFolderNotCreated;  // the root is never made
  }
  size_t start = 1;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // An empty name fails here, so "/a//b" is refused at its second level.
    if (!IsValidFolderName(path.substr(start, end - start))) return kFolderWrongForm;
    if (!checkOnly) {
      const std::string level(path.substr(0, end));
      ::mkdir(level.c_str(), 0777);  // a level that is there already stays as it is
      // Existence decides, not mkdir's result, which is an error for a level already there too. A
      // plain file passes here, but a level below it then fails.
      if (!Exists(level)) return kFolderNotCreated;
    }
    start = end + 1;
  }
  // A "/" after the last name.
  return path.back() == '/' ? kFolderWrongForm : kFolderGood;
}

std::string FolderMessage(std::string_view format, std::string_view path) {
  std::string text(format);
  const size_t at = text.find("%s");
  // The path goes in as plain text, so a "%" in it shows as typed.
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

int ValidateFolder(const std::string& path, const FolderPrompts& prompts) {
  if (CheckFolderPath(path, true) == kFolderWrongForm) {
    prompts.warn(FolderMessage(kFolderInvalidMessage, path));
    return kFolderWrongForm;
  }
  if (Exists(path)) return kFolderGood;
  if (!prompts.askYesNo(FolderMessage(kFolderCreateQuestion, path))) return -1;
  const int made = CheckFolderPath(path, false);
  if (made == kFolderGood) return kFolderGood;
  prompts.warn(FolderMessage(
      made == kFolderWrongForm ? kFolderInvalidMessage : kFolderCannotCreateMessage, path));
  return made;
}

}  // namespace quorvel
