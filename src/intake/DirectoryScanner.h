// SPDX-License-Identifier: GPL-3.0-or-later
// Fills the file table from a folder tree: one row per file, depth first, each sub folder
// at the place its listing meets it. Lists folders by descriptor, so names are bytes and
// deep trees need no long paths; a folder already on the way down is never entered again.
// The sizes and dates of regular files are read a little ahead on a second thread; the
// rows are made on the calling thread, in order, as the table's observers expect.
#pragma once

#include <string>
#include <string_view>

#include "platform/Host.h"
#include "table/FileTable.h"

namespace quorvel {

struct ScanOptions {
  // Enter sub folders (names starting with "." are never entered).
  bool subFolders = false;
  // Shows the folder being listed; its Stop ends the scan. May be null.
  ScanDialog* dialog = nullptr;
};

// The folder and an entry's name joined by "/", every "//" then made one "/" (one pass
// from the left, without overlap): "/" and "a.pdf" give "/a.pdf".
std::string JoinScanPath(std::string_view folder, std::string_view name);

// Appends a row (Use "Yes") for every file below `folder` and drains the queue after
// every entry. A folder that cannot be listed adds nothing and says nothing.
void ScanDirectory(FileTable& table, WindowSurface& surface, const std::string& folder,
                   const ScanOptions& options);

}  // namespace quorvel
