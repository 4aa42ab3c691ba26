// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the readers of list files and path lists: the input, as a file, is
// read as the window's Load File List reads it and as quorvel-count's --list, --files-from
// and --files-from with -0 read it. Each reads it whole; no path holds a NUL (nor, from a
// line, an LF); --list makes the window's rows when no line was too long for the window;
// a path list gives its non-empty names, each cut at a NUL; and the rows a list file can
// keep, saved as the window saves them, load back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "cli/ScriptFiles.h"
#include "io/ListFile.h"
#include "table/FileColumn.h"
#include "table/FileTable.h"

namespace {

using quorvel::ListRow;

bool Same(const std::vector<ListRow>& a, const std::vector<ListRow>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ListRow& x, const ListRow& y) {
    return x.path == y.path && x.use == y.use;
  });
}

// The rows quorvel-count makes of one --list or --files-from input.
std::vector<ListRow> CommandLineRows(const std::string& path, quorvel::ScriptInput::Kind kind,
                                     bool nulSeparated) {
  quorvel::ScriptOptions options;
  options.inputs.push_back({kind, path, 0});
  options.nulSeparated = nulSeparated;
  quorvel::ScriptInputs inputs(options, {});
  std::vector<ListRow> rows;
  inputs.SetRowMaker([&rows](quorvel::FileTable&, const std::string& name, bool use) {
    rows.push_back({name, use});
  });
  quorvel::FileTable table;
  std::string problem;
  FUZZ_REQUIRE(inputs.AddRest(table, problem));
  FUZZ_REQUIRE(problem.empty());
  return rows;
}

// A path list's names: split at the separator, each cut at its first NUL, empty ones left out.
std::vector<ListRow> PathListRows(std::string_view bytes, char separator) {
  std::vector<ListRow> rows;
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find(separator), bytes.size());
    std::string_view name = bytes.substr(0, end);
    name = name.substr(0, name.find('\0'));
    if (!name.empty()) rows.push_back({std::string(name), true});
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const quorvel::fuzz::InputFile list("list");
  static const quorvel::fuzz::InputFile saved("saved-list");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  list.Write(bytes);

  const quorvel::ListFileContents window = quorvel::ReadListRows(list.Path());
  FUZZ_REQUIRE(window.outcome == quorvel::ListFileContents::Outcome::kRead);
  FUZZ_REQUIRE(window.skipped >= window.skippedLines.size());
  for (const ListRow& row : window.rows) {
    FUZZ_REQUIRE(row.path.find('\0') == std::string::npos);
    FUZZ_REQUIRE(row.path.find('\n') == std::string::npos);
    FUZZ_REQUIRE(row.path.size() <= quorvel::kListMaxPath);
  }

  using Kind = quorvel::ScriptInput::Kind;
  const std::vector<ListRow> listed = CommandLineRows(list.Path(), Kind::kList, false);
  for (const ListRow& row : listed) {
    FUZZ_REQUIRE(row.path.find('\0') == std::string::npos);
    FUZZ_REQUIRE(row.path.find('\n') == std::string::npos);
  }
  if (window.skipped == 0) FUZZ_REQUIRE(Same(listed, window.rows));

  FUZZ_REQUIRE(
      Same(CommandLineRows(list.Path(), Kind::kFilesFrom, false), PathListRows(bytes, '\n')));
  FUZZ_REQUIRE(
      Same(CommandLineRows(list.Path(), Kind::kFilesFrom, true), PathListRows(bytes, '\0')));

  quorvel::FileTable table;
  std::vector<ListRow> keepable;
  for (const ListRow& row : window.rows) {
    if (!quorvel::ListRowStorable(row.path, row.use)) continue;
    keepable.push_back(row);
    quorvel::RowCells cells;
    cells[quorvel::kColumnFilename] = row.path;
    cells[quorvel::kColumnUse] = row.use ? quorvel::kUseYes : quorvel::kUseNo;
    table.InsertRow(table.RowCount(), std::move(cells));
  }
  saved.Write(quorvel::ListFileBytes(table));
  const quorvel::ListFileContents reloaded = quorvel::ReadListRows(saved.Path());
  FUZZ_REQUIRE(reloaded.outcome == quorvel::ListFileContents::Outcome::kRead);
  FUZZ_REQUIRE(Same(reloaded.rows, keepable));
  return 0;
}
