// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of opening an address that are plain text: the fallback browser command
// line and the messages for a failed open. Codes above 32 mean success.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// Codes of a failed open.
inline constexpr int kOpenFileNotFound = 2;
inline constexpr int kOpenNoAssociation = 31;

// The registered web-page command with the address: cut at "\"%1\"" or else at "%1",
// then one blank and the address appended.
std::string BuildBrowserCommand(const std::string& command, const std::string& address);

// The command line split into program and arguments (blanks separate, double quotes
// group), to be started without a shell.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// "Unable to open hyperlink:\n\n" and the text for the code.
std::string OpenErrorMessage(int code);

}  // namespace quorvel
