// SPDX-License-Identifier: GPL-3.0-or-later
// List files (*.lst): one line per row, the path with "~" in front when the row's Use
// flag is "No". Load, Append, Save and Save As, and the window title that names the file.
// A load reads the file when the command runs and adds its rows as a job, a slice at a
// time, so the window stays live however long the list is.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"
#include "platform/Job.h"
#include "table/FileTable.h"

namespace quorvel {

inline constexpr std::string_view kListDialogOpenTitle = "Open List File";
inline constexpr std::string_view kListDialogSaveTitle = "Save List File";
inline constexpr std::string_view kListReadError = "Can't read list file.";
inline constexpr std::string_view kListWriteError = "Can't write to lst file.";
inline constexpr std::string_view kListSaved = "List File Saved OK";
inline constexpr std::string_view kNoFilesToSave = "No Files to Save";
inline constexpr std::string_view kSaveErrorCaption = "Save Error!";
inline constexpr std::string_view kDefaultListFile = "default.lst";
inline constexpr std::string_view kLoadListCaption = "Load File List";
inline constexpr std::string_view kAppendListCaption = "Append File List";
inline constexpr std::string_view kListBusy =
    "A list file can be loaded once the work under way has ended or has been stopped.";
inline constexpr std::string_view kListNotFullyLoaded = "List File Not Fully Loaded";

// A list file larger than this is not loaded (it is read whole when the command runs).
inline constexpr std::uint64_t kListMaxBytes = std::uint64_t{256} << 20;
// The longest path a file call accepts; a longer line names no file that could be opened.
inline constexpr std::size_t kListMaxPath = PATH_MAX - 1;
// How many line or row numbers a message names before it says "and N more".
inline constexpr std::size_t kNumbersShown = 10;

FileDialogSetup ListFileDialogSpec(bool save);

// The bytes of the table as a list file.
std::string ListFileBytes(const FileTable& table);

// Splits one line of a list file (line end removed) into rows by the reading rules: an
// empty line gives none; one CR at the end is dropped; "~" in front means Use "No".
// Lines are taken whole, however long.
void ListLineRows(std::string_view line, const std::function<void(std::string, bool)>& row);

// Whether a row comes back from its line exactly as it is: a name holding a line break
// (or a NUL), ending in CR, longer than kListMaxPath, or a Use "Yes" name starting with
// "~" does not.
bool ListRowStorable(std::string_view path, bool use);
// The rows (0-based) of the table that a list file cannot keep.
std::vector<int> UnstorableListRows(const FileTable& table);

struct ListRow {
  std::string path;
  bool use = true;
};

// The reading rules over the lines of one list file as they come: counts the lines,
// hands on each row, and the number (from 1) of each line too long to name a file, which
// adds no row. The window and quorvel-count read every list this way.
class ListLines {
 public:
  using Row = std::function<bool(std::string path, bool use)>;  // false ends the reading
  using Skipped = std::function<void(std::uint64_t line)>;
  ListLines(Row row, Skipped skipped) : row_(std::move(row)), skipped_(std::move(skipped)) {}
  // One line without its separator; `tooLong`: the reader passed over it. False when the
  // row handed on ended the reading.
  bool Take(std::string& line, bool terminated, bool tooLong);

 private:
  Row row_;
  Skipped skipped_;
  std::uint64_t number_ = 0;
};

enum class ListReadOutcome { kRead, kCannotOpen, kTooLarge, kReadError, kEnded };

// Reads a list file (a regular file of at most kListMaxBytes: a larger one gives no line)
// through `lines`, every line of it; kEnded when a row handed on ended the reading.
ListReadOutcome ReadListFile(const std::string& path, ListLines& lines);

// A whole list file, read by the reading rules.
struct ListFileContents {
  using Outcome = ListReadOutcome;
  Outcome outcome = Outcome::kCannotOpen;
  std::vector<ListRow> rows;
  // Lines whose path is longer than kListMaxPath: how many, and the first line numbers.
  std::uint64_t skipped = 0;
  std::vector<std::uint64_t> skippedLines;
};

// Reads a list file whole (ReadListFile); on a failure no row is kept.
ListFileContents ReadListRows(const std::string& path);

}  // namespace quorvel
