// SPDX-License-Identifier: GPL-3.0-or-later
// How a row for a file is made: the one row format that drops, scans and list loads
// share, and the date texts of the Created and Modified columns.
#pragma once

#include <ctime>
#include <string>

#include "support/PdfSignature.h"
#include "table/FileTable.h"

namespace quorvel {

enum class FileTime { kCreation, kModification };

// What a row tells of a file, from one open and one statx.
struct FileFacts {
  bool opened = false;
  long long size = 0;
  bool haveTimes = false;
  std::time_t created = 0;
  std::time_t modified = 0;
  bool folder = false;  // it opened, and it is a folder
  // Read only when asked for, on the same open; kUnreadable when the file did not open.
  PdfSignature signature = PdfSignature::kUnreadable;
};

// The facts of the entry `name` of the open folder `dirFd` (AT_FDCWD: a path), and with
// `withSignature` whether it starts with "%PDF".
FileFacts ReadFileFactsAt(int dirFd, const char* name, bool withSignature = false);
// The same from one statx, without opening the file: `opened` says only that it was
// found. For a file about to be counted, whose count opens it anyway and says when it
// cannot: its row then shows what a file that cannot be opened shows.
FileFacts StatFileFacts(const char* path);
// The cells a row shows for a file that cannot be opened: size "0", no dates.
void MarkRowNotOpened(FileTable& table, int row);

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

// The cells that MakeFileRowCellsAt makes, from facts read before: a folder scan reads
// them ahead, on a second thread.
RowCells MakeFileRowCellsFrom(const FileFacts& facts, std::string path, bool use);

// Appends that row at the end of the table.
void AppendFileRow(FileTable& table, const std::string& path, bool use);

}  // namespace quorvel
