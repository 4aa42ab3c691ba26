// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of opening an address that are plain text: the fallback browser command
// line, how an opener's failure becomes a code, and the messages for a failed open.
// Codes above 32 mean success.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// Codes of an open, with the meanings they have on this system.
inline constexpr int kOpenOutOfResources = 0;      // no process could be made
inline constexpr int kOpenFileNotFound = 2;        // the opener or the file is missing
inline constexpr int kOpenAccessDenied = 5;        // the opener may not be run
inline constexpr int kOpenOutOfMemory = 8;         // no memory to start the opener
inline constexpr int kOpenAssociationFailed = 27;  // the opener ran and failed
inline constexpr int kOpenNoAssociation = 31;      // nothing on the system opens addresses
inline constexpr int kOpened = 33;

// The code for an opener that could not be started (the errno of the failed step).
int OpenCodeForStartError(int error);
// The code for how a started opener ended: exit status 0 is success; xdg-open's own
// failures (2 no such file, 3 no program to open it, 4 the program failed) and any other
// status or signal name the nearest message.
int OpenCodeForExit(bool signaled, int value);

// The registered web-page command with the address: cut at "\"%1\"" or else at "%1",
// then one blank and the address appended.
std::string BuildBrowserCommand(const std::string& command, const std::string& address);

// The command line split into program and arguments (blanks separate, double quotes
// group), to be started without a shell.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// "Unable to open hyperlink:\n\n" and the text for the code.
std::string OpenErrorMessage(int code);

}  // namespace quorvel
