// SPDX-License-Identifier: GPL-3.0-or-later
#include "table/FileRow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <utility>

#include "support/CellNumber.h"
#include "support/UniqueFd.h"

namespace quorvel {

namespace {

// Reads a file's type, size and times with statx and turns them into the text cells of a table
// row. ReadFileFactsAt opens the file and asks the descriptor, while StatFileFacts asks by path;
// both fill FileFacts through TakeStatx. MakeFileRowCellsFrom then formats the facts, and the
// other row makers lead to it. Where the open or statx fails, the facts keep their defaults, which
// show as size 0 and empty dates.
constexpr unsigned kFactsMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

void TakeStatx(const struct statx& sx, FileFacts& facts) {
  facts.folder = (sx.stx_mask & STATX_TYPE) != 0 && S_ISDIR(sx.stx_mode);
  facts.size = static_cast<long long>(sx.stx_size);
  facts.haveTimes = (sx.stx_mask & STATX_MTIME) != 0;
  facts.modified = static_cast<std::time_t>(sx.stx_mtime.tv_sec);
  // A birth time of second 0 counts as none too, so Created falls back to the modification time
  // instead of showing the start of the epoch.
  const bool haveBirth = (sx.stx_mask & STATX_BTIME) != 0 && sx.stx_btime.tv_sec != 0;
  facts.created = haveBirth ? static_cast<std::time_t>(sx.stx_btime.tv_sec) : facts.modified;
}

}  // namespace

// O_NONBLOCK: opening a FIFO someone dropped must not hang the window.
FileFacts ReadFileFactsAt(int dirFd, const char* name, bool withSignature) {
  FileFacts facts;
  UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return facts;
  facts.opened = true;
  struct statx sx {};
  // The empty name with AT_EMPTY_PATH asks about the open descriptor, so these facts and the
  // signature belong to the same file even if the name is replaced meanwhile. If statx fails,
  // opened stays true, with size 0 and no times.
  if (::statx(fd.get(), "", AT_EMPTY_PATH, kFactsMask, &sx) == 0) TakeStatx(sx, facts);
  if (withSignature) facts.signature = ReadSignature(fd.get());
  return facts;
}

FileFacts StatFileFacts(const char* path) {
  FileFacts facts;
  struct statx sx {};
  // Flags of 0 follow a symbolic link to its target, as the openat above does, so both ways
  // describe the same file.
  if (::statx(AT_FDCWD, path, 0, kFactsMask, &sx) != 0) return facts;
  facts.opened = true;
  TakeStatx(sx, facts);
  return facts;
}

// Gives the three cells the texts MakeFileRowCellsFrom makes from facts that were not opened; the
// other cells, Status and Pages among them, stay as they are.
void MarkRowNotOpened(FileTable& table, int row) {
  table.SetCellText(row, kColumnFileSize, FormatLong(0));
  table.SetCellText(row, kColumnCreated, std::string());
  table.SetCellText(row, kColumnModified, std::string());
}

namespace {

// Writes `value` (0..99) as two digits.
char* PutTwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

std::string FormatLocalTime(std::time_t when) {
  std::tm tm{};
  // The conversion fails when the year does not fit into tm_year; the date cell is then left
  // empty.
  if (::localtime_r(&when, &tm) == nullptr) return {};
  const int year = tm.tm_year + 1900;
  // Every row of a scan has two dates, and snprintf took more time than localtime_r:
  // years of four digits are written by hand, any other year the general way.
  if (year < 0 || year > 9999) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", year, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
  }
  // Exactly 19 characters with no terminating null, so the string is built with an explicit
  // length. The year 2024 goes in as 20 and 24.
  char text[19];
  char* out = PutTwoDigits(PutTwoDigits(text, year / 100), year % 100);
  *out++ = '-';
  out = PutTwoDigits(out, tm.tm_mon + 1);
  *out++ = '-';
  out = PutTwoDigits(out, tm.tm_mday);
  *out++ = ' ';
  out = PutTwoDigits(out, tm.tm_hour);
  *out++ = ':';
  out = PutTwoDigits(out, tm.tm_min);
  *out++ = ':';
  PutTwoDigits(out, tm.tm_sec);
  return std::string(text, sizeof text);
}

std::string TimeText(const FileFacts& facts, FileTime which) {
  if (!facts.haveTimes) return {};
  return FormatLocalTime(which == FileTime::kCreation ? facts.created : facts.modified);
}

}  // namespace

RowCells MakeFileRowCellsFrom(const FileFacts& facts, std::string path, bool use) {
  RowCells cells;
  cells[kColumnUse] = use ? kUseYes : kUseNo;
  cells[kColumnFilename] = std::move(path);
  cells[kColumnFileSize] = FormatLong(facts.opened ? facts.size : 0);
  cells[kColumnStatus] = kStatusReady;
  // Without times this text is empty, and Modified is empty as well, whichever branch below runs.
  cells[kColumnCreated] = TimeText(facts, FileTime::kCreation);
  // Often one second (no birth time, or a file written once): its text is made once.
  cells[kColumnModified] = facts.modified == facts.created
                               ? cells[kColumnCreated]
                               : TimeText(facts, FileTime::kModification);
  return cells;
}

std::string GetFileTimeText(const std::string& path, FileTime which) {
  return TimeText(ReadFileFactsAt(AT_FDCWD, path.c_str()), which);
}

RowCells MakeFileRowCells(const std::string& path, bool use) {
  // One open and one statx serve the size and both dates.
  return MakeFileRowCellsFrom(ReadFileFactsAt(AT_FDCWD, path.c_str()), path, use);
}

RowCells MakeFileRowCellsAt(int dirFd, const char* name, std::string path, bool use) {
  return MakeFileRowCellsFrom(ReadFileFactsAt(dirFd, name), std::move(path), use);
}

void AppendFileRow(FileTable& table, const std::string& path, bool use) {
  table.InsertRow(table.RowCount(), MakeFileRowCells(path, use));
}

}  // namespace quorvel
