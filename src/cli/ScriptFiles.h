// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-count's files for scripts: rows from list files (--list) and path lists
// (--files-from), and the window's list file and reports written after the run
// (--save-list, --csv, --text), byte for byte as the window writes them, and the rows
// with their page facts as JSON Lines (--json).
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "io/ListFile.h"
#include "table/FileRow.h"
#include "table/FileTable.h"

namespace quorvel {

struct ScriptInput {
  enum class Kind { kList, kFilesFrom } kind;
  std::string path;        // "-": standard input
  std::size_t beforeFile;  // rows go before this positional FILE
};

struct ScriptOptions {
  std::vector<ScriptInput> inputs;
  bool nulSeparated = false;
  std::string saveList;
  std::string csv;
  std::string text;
  bool header = false;
  bool total = false;
  // The rows as JSON Lines, with the page facts the run read.
  std::string json;
  bool jsonSizes = false;
  bool jsonColour = false;

  bool HasInputs() const { return !inputs.empty(); }
  // A report or list goes to standard output, so the table's lines do not.
  bool StdoutTaken() const { return saveList == "-" || csv == "-" || text == "-" || json == "-"; }
};

// "" or the reason the combination cannot work.
std::string CheckScriptOptions(const ScriptOptions& options);

// Adds the rows of the inputs in command-line order, between the positional files.
class ScriptInputs {
 public:
  // `stop` is asked between lines and while a list is waited for.
  ScriptInputs(const ScriptOptions& options, std::function<bool()> stop)
      : options_(options), stop_(std::move(stop)) {}
  // Adds the inputs that stand before positional file `position`. False when one cannot
  // be read (`problem` says why) or when the stop request came (`problem` is empty).
  bool AddBefore(FileTable& table, std::size_t position, std::string& problem);
  bool AddRest(FileTable& table, std::string& problem);
  // Makes the row of each path read (AppendFileRow unless set): the command line starts
  // counting a file as its row is made.
  using RowMaker = std::function<void(FileTable&, const std::string& path, bool use)>;
  void SetRowMaker(RowMaker maker) { makeRow_ = std::move(maker); }
  // Hears a line of a list that added no row and why (a line too long to name a file).
  void SetNotes(std::function<void(const std::string&)> note) { note_ = std::move(note); }

 private:
  bool Add(FileTable& table, const ScriptInput& input, std::string& problem);
  bool AddListFile(FileTable& table, const ScriptInput& input, std::string& problem);
  // The reading rules of a list, making rows in `table`; a skipped line is a note.
  ListLines Lines(FileTable& table, const ScriptInput& input);
  const ScriptOptions& options_;
  std::function<bool()> stop_;
  RowMaker makeRow_ = AppendFileRow;
  std::function<void(const std::string&)> note_;
  std::size_t next_ = 0;
};

// Writes the list file and reports asked for; false when any could not be written (each
// failure is told on `err`). Once `stop` says so, the outputs not yet begun are left out.
bool WriteScriptOutputs(const FileTable& table, const ScriptOptions& options, std::ostream& out,
                        std::ostream& err, const std::function<bool()>& stop = {});

}  // namespace quorvel
