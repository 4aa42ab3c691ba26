// SPDX-License-Identifier: GPL-3.0-or-later
// How a row for a file is made: the one row format that drops, scans and list loads
// share, and the date texts of the Created and Modified columns.
#pragma once

#include <string>

#include "table/FileTable.h"

namespace quorvel {

enum class FileTime { kCreation, kModification };

// "%.4d-%.2d-%.2d %.2d:%.2d:%.2d" in local time, or "" when the file cannot be opened
// or its times cannot be read. Creation is the birth time; where the file system
// keeps none, the modification time stands in.
std::string GetFileTimeText(const std::string& path, FileTime which);

// The seven cells of a new row: Use, the path as given, the size ("0" when the file
// cannot be opened), "Ready.", no pages, the two dates.
RowCells MakeFileRowCells(const std::string& path, bool use);

// The same cells for the entry `name` of the open folder `dirFd` (a folder scan lists by
// descriptor); `path` is what the Filename cell holds.
RowCells MakeFileRowCellsAt(int dirFd, const char* name, std::string path, bool use);

// Appends that row at the end of the table.
void AppendFileRow(FileTable& table, const std::string& path, bool use);

}  // namespace quorvel
