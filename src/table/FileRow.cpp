// SPDX-License-Identifier: GPL-3.0-or-later
#include "table/FileRow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "support/CellNumber.h"
#include "support/UniqueFd.h"

namespace quorvel {

namespace {

struct FileFacts {
  bool opened = false;
  long long size = 0;
  bool haveTimes = false;
  std::time_t created = 0;
  std::time_t modified = 0;
};

// O_NONBLOCK: opening a FIFO someone dropped must not hang the window.
FileFacts ReadFileFacts(int dirFd, const char* name) {
  FileFacts facts;
  UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return facts;
  facts.opened = true;
  struct statx sx {};
  if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
    return facts;
  }
  facts.size = static_cast<long long>(sx.stx_size);
  facts.haveTimes = (sx.stx_mask & STATX_MTIME) != 0;
  facts.modified = static_cast<std::time_t>(sx.stx_mtime.tv_sec);
  const bool haveBirth = (sx.stx_mask & STATX_BTIME) != 0 && sx.stx_btime.tv_sec != 0;
  facts.created = haveBirth ? static_cast<std::time_t>(sx.stx_btime.tv_sec) : facts.modified;
  return facts;
}

std::string FormatLocalTime(std::time_t when) {
  std::tm tm{};
  if (::localtime_r(&when, &tm) == nullptr) return {};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

std::string TimeText(const FileFacts& facts, FileTime which) {
  if (!facts.haveTimes) return {};
  return FormatLocalTime(which == FileTime::kCreation ? facts.created : facts.modified);
}

RowCells RowCellsFrom(const FileFacts& facts, const std::string& path, bool use) {
  RowCells cells;
  cells[kColumnUse] = use ? kUseYes : kUseNo;
  cells[kColumnFilename] = path;
  cells[kColumnFileSize] = FormatLong(facts.opened ? facts.size : 0);
  cells[kColumnStatus] = kStatusReady;
  cells[kColumnCreated] = TimeText(facts, FileTime::kCreation);
  cells[kColumnModified] = TimeText(facts, FileTime::kModification);
  return cells;
}

}  // namespace

std::string GetFileTimeText(const std::string& path, FileTime which) {
  return TimeText(ReadFileFacts(AT_FDCWD, path.c_str()), which);
}

RowCells MakeFileRowCells(const std::string& path, bool use) {
  // One open and one statx serve the size and both dates.
  return RowCellsFrom(ReadFileFacts(AT_FDCWD, path.c_str()), path, use);
}

RowCells MakeFileRowCellsAt(int dirFd, const char* name, const std::string& path, bool use) {
  return RowCellsFrom(ReadFileFacts(dirFd, name), path, use);
}

void AppendFileRow(FileTable& table, const std::string& path, bool use) {
  table.InsertRow(table.RowCount(), MakeFileRowCells(path, use));
}

}  // namespace quorvel
