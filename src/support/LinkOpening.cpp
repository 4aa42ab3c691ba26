// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LinkOpening.h"

#include <cstdio>

namespace quorvel {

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
  bool inWord = false;
  bool quoted = false;
  for (char c : commandLine) {
    if (c == '"') {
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
  const char* text = nullptr;
  switch (code) {
    case 0: text = "The operating system is out\nof memory or resources."; break;
    case 2: text = "The specified file was not found."; break;
    case 3: text = "The specified path was not found."; break;
    case 5: text = "The operating system denied\naccess to the specified file."; break;
    case 8: text = "There was not enough memory to complete the operation."; break;
    case 11: text = "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."; break;
    case 26: text = "A sharing violation occurred. "; break;
    case 27: text = "The filename association is\nincomplete or invalid."; break;
    case 28:
      text = "The DDE transaction could not\nbe completed because the request timed out.";
      break;
    case 29: text = "The DDE transaction failed."; break;
    case 30:
      text =
          "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
          "being processed.";
      break;
    case 31: text = "There is no application associated\nwith the given filename extension."; break;
    case 32: text = "The specified dynamic-link library was not found."; break;
    default: break;
  }
  std::string message = "Unable to open hyperlink:\n\n";
  if (text != nullptr) return message + text;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Unknown Error (%d) occurred.", code);
  return message + buffer;
}

}  // namespace quorvel
