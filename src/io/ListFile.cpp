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

ListFileContents ReadListRows(const std::string& path) {
  ListFileContents contents;
  LineReader reader(path, ListLimits());
  if (!reader.IsOpen()) return contents;
  std::string line;
  bool terminated = false;
  bool tooLong = false;
  std::uint64_t number = 0;
  auto skip = [&] {
    if (contents.skippedLines.size() < kNumbersShown) contents.skippedLines.push_back(number);
    ++contents.skipped;
  };
  while (reader.Next(line, &terminated, &tooLong)) {
    ++number;
    if (tooLong) {
      skip();
      continue;
    }
    if (terminated && !line.empty() && line.back() == '\r') line.pop_back();
    ListLineRows(line, [&](std::string file, bool use) {
      if (file.size() > kListMaxPath) {
        skip();
      } else {
        contents.rows.push_back({std::move(file), use});
      }
    });
  }
  if (reader.Failed()) {
    contents.outcome = reader.BoundReached() ? ListFileContents::Outcome::kTooLarge
                                             : ListFileContents::Outcome::kReadError;
    contents.rows.clear();
    return contents;
  }
  contents.outcome = ListFileContents::Outcome::kRead;
  return contents;
}
}  // namespace quorvel
