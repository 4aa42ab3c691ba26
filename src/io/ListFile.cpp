// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/ListFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "io/AtomicFile.h"
#include "io/LineReader.h"
#include "support/MakerInfo.h"
#include "table/FileRow.h"

namespace quorvel {

namespace {

// One line holds at most a path, the "~" in front and the CR (or two) before its LF.
LineReaderLimits ListLimits() {
  LineReaderLimits limits;
  limits.maxBytes = kListMaxBytes + 1;  // one byte more tells a larger file from one at the bound
  limits.maxLine = kListMaxPath + 3;
  limits.skipLongLines = true;
  return limits;
}

}  // namespace

FileDialogSetup ListFileDialogSpec(bool save) {
  return FileDialogSetup{std::string(save ? kListDialogSaveTitle : kListDialogOpenTitle),
                         {{"*.lst", "*.lst"}, {"All Files *.*", "*.*"}},
                         "LST"};
}

std::string ListFileBytes(const FileTable& table) {
  std::string out;
  for (int i = 0; i < table.RowCount(); ++i) {
    if (table.GetCellText(i, kColumnUse) == kUseNo) out += '~';
    out += table.GetCellText(i, kColumnFilename);
    out += "\r\n";
  }
  return out;
}

void ListLineRows(std::string_view line, const std::function<void(std::string, bool)>& row) {
  // The line end (LF, with one CR before it) is gone already. A path ends at a NUL byte,
  // as every file call would read it; the cell then holds what is opened.
  line = line.substr(0, line.find('\0'));
  if (line.empty()) return;
  if (line.back() == '\r') line.remove_suffix(1);
  const bool use = line.empty() || line.front() != '~';
  if (!use) line.remove_prefix(1);
  row(std::string(line), use);
}

bool ListRowStorable(std::string_view path, bool use) {
  if (path.size() > kListMaxPath || path.find('\n') != std::string_view::npos) return false;
  // The line as written, less its CR LF (the reader takes that CR away first).
  const std::string line = (use ? std::string() : std::string("~")) + std::string(path);
  int rows = 0;
  bool same = false;
  ListLineRows(line, [&](const std::string& back, bool backUse) {
    ++rows;
    same = back == path && backUse == use;
  });
  return rows == 1 && same;
}

std::vector<int> UnstorableListRows(const FileTable& table) {
  std::vector<int> rows;
  for (int i = 0; i < table.RowCount(); ++i) {
    if (!ListRowStorable(table.GetCellText(i, kColumnFilename),
                         table.GetCellText(i, kColumnUse) != kUseNo)) {
      rows.push_back(i);
    }
  }
  return rows;
}

bool ListLines::Take(std::string& line, bool terminated, bool tooLong) {
  ++number_;
  if (tooLong) {
    skipped_(number_);
    return true;
  }
  if (terminated && !line.empty() && line.back() == '\r') line.pop_back();
  bool more = true;
  ListLineRows(line, [&](std::string file, bool use) {
    if (file.size() > kListMaxPath) {
      skipped_(number_);
    } else {
      more = row_(std::move(file), use);
    }
  });
  return more;
}

ListReadOutcome ReadListFile(const std::string& path, ListLines& lines) {
  LineReader reader(path, ListLimits());
  if (!reader.IsOpen()) return ListReadOutcome::kCannotOpen;
  // Told before the first row: the command line counts rows as they are read.
  if (reader.SizeAtOpen() > kListMaxBytes) return ListReadOutcome::kTooLarge;
  std::string line;
  bool terminated = false;
  bool tooLong = false;
  while (reader.Next(line, &terminated, &tooLong)) {
    if (!lines.Take(line, terminated, tooLong)) return ListReadOutcome::kEnded;
  }
  if (reader.Failed()) {
    return reader.BoundReached() ? ListReadOutcome::kTooLarge : ListReadOutcome::kReadError;
  }
  return ListReadOutcome::kRead;
}

ListFileContents ReadListRows(const std::string& path) {
  ListFileContents contents;
  ListLines lines(
      [&](std::string file, bool use) {
        contents.rows.push_back({std::move(file), use});
        return true;
      },
      [&](std::uint64_t number) {
        if (contents.skippedLines.size() < kNumbersShown) contents.skippedLines.push_back(number);
        ++contents.skipped;
      });
  contents.outcome = ReadListFile(path, lines);
  if (contents.outcome != ListReadOutcome::kRead) contents.rows.clear();
  return contents;
}
}  // namespace quorvel
