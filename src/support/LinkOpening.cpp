// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LinkOpening.h"

#include <cerrno>
#include <cstdio>

namespace quorvel {

// Prepares the words for starting a browser and turns the outcome into codes and messages; no
// process is started here. BuildBrowserCommand drops the placeholder and all that follows it, so
// `web "%1" -x` becomes `web`, two blanks and the address. SplitCommandLine takes such a run of
// blanks as one separator. The two OpenCodeFor functions reduce a failed start or an exit to one
// code, which OpenErrorMessage puts into words.
std::string BuildBrowserCommand(const std::string& command, const std::string& address) {
  std::string line = command;
  size_t cut = line.find("\"%1\"");
  if (cut == std::string::npos) cut = line.find("%1");
  if (cut != std::string::npos) line.erase(cut);
  return line + " " + address;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word` being empty, so that a bare pair of quotes still yields an empty
  // argument.
  bool inWord = false;
  bool quoted = false;
  for (char c : commandLine) {
    if (c == '"') {
      // Quotes are dropped and do not end a word: a"b c"d gives the single word `ab cd`. An
      // unclosed quote runs to the end of the line.
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::string OpenErrorMessage(int code) {
  // Only the failures an opener can meet here; the rest of the classic table belonged
  // to another system's shell (DDE, sharing violations, program images, libraries).
  const char* text = nullptr;
  switch (code) {
    case kOpenOutOfResources: text = "The operating system is out\nof memory or resources."; break;
    case kOpenFileNotFound: text = "The specified file was not found."; break;
    case kOpenAccessDenied:
      text = "The operating system denied\naccess to the specified file.";
      break;
    case kOpenOutOfMemory: text = "There was not enough memory to complete the operation."; break;
    case kOpenAssociationFailed:
      text = "The filename association is\nincomplete or invalid.";
      break;
    case kOpenNoAssociation:
      text = "There is no application associated\nwith the given filename extension.";
      break;
    default: break;
  }
  std::string message = "Unable to open hyperlink:\n\n";
  if (text != nullptr) return message + text;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Unknown Error (%d) occurred.", code);
  return message + buffer;
}

int OpenCodeForStartError(int error) {
  switch (error) {
    case 0: return kOpened;
    case ENOENT:
    case ENOTDIR: return kOpenFileNotFound;
    case EACCES:
    case EPERM: return kOpenAccessDenied;
    case ENOMEM: return kOpenOutOfMemory;
    case EAGAIN:
    case EMFILE:
    case ENFILE: return kOpenOutOfResources;
    // Negative, so it cannot meet a listed code: EIO, 5 on Linux, becomes -5 and not
    // kOpenAccessDenied.
    default: return -error;  // shown as an unknown error with its number
  }
}

int OpenCodeForExit(bool signaled, int value) {
  // Asked first, because a signal number is not an exit status: signal 2 must not read as a
  // missing file.
  if (signaled) return kOpenAssociationFailed;
  switch (value) {
    case 0: return kOpened;
    case 2: return kOpenFileNotFound;
    case 3: return kOpenNoAssociation;
    default: return kOpenAssociationFailed;
  }
}

}  // namespace quorvel
