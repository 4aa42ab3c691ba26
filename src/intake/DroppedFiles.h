// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped on the main window: the paths as exact bytes, and the rows they become.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table/FileTable.h"

namespace quorvel {

// The local paths of a "text/uri-list" drop, decoded from their percent-encoded form to
// bytes (a file name that is not UTF-8 keeps its bytes). Other schemes are left out.
std::vector<std::string> PathsFromUriList(std::string_view uriList);

// Appends one row (Use "Yes") per dropped file, in drop order; folders and paths that
// do not exist are passed over without a word.
void OnDropFiles(FileTable& table, const std::vector<std::string>& paths);

}  // namespace quorvel
