// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-count's files for scripts: rows from list files (--list) and path lists
// (--files-from), and the window's list file and reports written after the run
// (--save-list, --csv, --text), byte for byte as the window writes them.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "table/FileTable.h"

namespace quorvel {

inline constexpr const char* kScriptUsage =
    "  --list FILE        add the rows of a list file (*.lst) as \"Load File List\" reads\n"
    "                     them; rows marked \"~\" are kept with Use \"No\" and not counted\n"
    "  --files-from FILE  add one path per line of FILE (with -0: NUL-separated);\n"
    "                     \"-\" reads standard input\n"
    "  --save-list FILE   write the table as a list file\n"
    "  --csv FILE         write the CSV report\n"
    "  --text FILE        write the text report\n"
    "  --header           the reports start with their description header\n"
    "  --total            the reports end with the page total\n"
    "                     A FILE of \"-\" above writes to standard output instead of the\n"
    "                     table's lines.\n";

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

  bool HasInputs() const { return !inputs.empty(); }
  // A report or list goes to standard output, so the table's lines do not.
  bool StdoutTaken() const { return saveList == "-" || csv == "-" || text == "-"; }
};

enum class ScriptOptionParse { kNotMine, kTaken, kRefused };

// Takes args[i] (and its value, moving i on) when it is one of the options above;
// `filesSoFar` places an input among the positional files. On kRefused, `problem` says why.
ScriptOptionParse ParseScriptOption(const std::vector<std::string>& args, std::size_t& i,
                                    std::size_t filesSoFar, ScriptOptions& options,
                                    std::string& problem);
// "" or the reason the combination cannot work.
std::string CheckScriptOptions(const ScriptOptions& options);

// Adds the rows of the inputs in command-line order, between the positional files.
class ScriptInputs {
 public:
  explicit ScriptInputs(const ScriptOptions& options) : options_(options) {}
  // Adds the inputs that stand before positional file `position`; false (with the
  // reason) when one cannot be read.
  bool AddBefore(FileTable& table, std::size_t position, std::string& problem);
  bool AddRest(FileTable& table, std::string& problem);

 private:
  bool Add(FileTable& table, const ScriptInput& input, std::string& problem);
  const ScriptOptions& options_;
  std::size_t next_ = 0;
};

// Writes the list file and reports asked for; false when any could not be written (each
// failure is told on `err`).
bool WriteScriptOutputs(const FileTable& table, const ScriptOptions& options, std::ostream& out,
                        std::ostream& err);

}  // namespace quorvel
