// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ScriptFiles.h"

#include "cli/FactsOutput.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>

#include "cli/ListInput.h"
#include "io/AtomicFile.h"
#include "io/LineReader.h"
#include "io/ListFile.h"
#include "io/Reports.h"
#include "support/EscapeField.h"
#include "support/FdStream.h"
#include "table/FileRow.h"

namespace quorvel {

namespace {

std::string InputName(const ScriptInput& input) {
  return std::string(input.kind == ScriptInput::Kind::kList ? "--list " : "--files-from ") +
         input.path;
}

}  // namespace

std::string CheckScriptOptions(const ScriptOptions& options) {
  int toStdout = 0;
  for (const std::string* out : {&options.saveList, &options.csv, &options.text}) {
    toStdout += *out == "-" ? 1 : 0;
  }
  if (toStdout > 1) return "only one of --save-list, --csv and --text can write to \"-\"";
  if (toStdout > 0 && options.json == "-") {
    return "--json cannot write to \"-\" with --save-list, --csv or --text";
  }
  int fromStdin = 0;
  for (const ScriptInput& input : options.inputs) fromStdin += input.path == "-" ? 1 : 0;
  if (fromStdin > 1) return "standard input (\"-\") can be read only once";
  return {};
}

// A list file by name is read as the window reads it: a regular file only, with its
// bound, every line; a line too long to name a file is named and passed over.
bool ScriptInputs::AddListFile(FileTable& table, const ScriptInput& input, std::string& problem) {
  ListLines lines = Lines(table, input);
  switch (ReadListFile(input.path, lines)) {
    case ListReadOutcome::kRead: return true;
    case ListReadOutcome::kEnded: return false;  // the stop request came
    case ListReadOutcome::kCannotOpen: problem = "can't read list file " + input.path; break;
    case ListReadOutcome::kTooLarge:
      problem = InputName(input) + ": a list file is read up to " +
                std::to_string(kListMaxBytes >> 20) + " MiB; this one is larger";
      break;
    case ListReadOutcome::kReadError:
      problem = "reading " + input.path + " ended early (a read error)";
      break;
  }
  return false;
}

ListLines ScriptInputs::Lines(FileTable& table, const ScriptInput& input) {
  return ListLines(
      [this, &table](std::string path, bool use) {
        if (stop_ && stop_()) return false;
        makeRow_(table, path, use);
        return true;
      },
      [this, &input](std::uint64_t line) {
        if (!note_) return;
        note_(InputName(input) + ": line " + std::to_string(line) +
              " is longer than a path can be (" + std::to_string(kListMaxPath) +
              " bytes) and was not loaded");
      });
}

bool ScriptInputs::Add(FileTable& table, const ScriptInput& input, std::string& problem) {
  const bool list = input.kind == ScriptInput::Kind::kList;
  if (list && input.path != "-") return AddListFile(table, input, problem);
  // A path list named on purpose may be anything that gives lines: a pipe
  // ("--files-from <(find ...)"), a FIFO whose writer comes later, standard input.
  const char separator = !list && options_.nulSeparated ? '\0' : '\n';
  ListInput reader = input.path == "-" ? ListInput(STDIN_FILENO, separator, stop_)
                                       : ListInput(input.path, separator, stop_);
  if (!reader.IsOpen()) {
    problem = std::string(list ? "can't read list file " : "can't read path list ") + input.path;
    return false;
  }
  std::string line;
  bool terminated = false;
  ListLines lines = Lines(table, input);
  for (;;) {
    switch (reader.Next(line, terminated)) {
      case ListInput::Result::kLine: break;
      case ListInput::Result::kEnd: return true;
      case ListInput::Result::kStopped: return false;
      case ListInput::Result::kReadError:
        problem = InputName(input) + ": read error: " + std::strerror(reader.Error());
        return false;
      case ListInput::Result::kNoLine:
        problem =
            InputName(input) + ": no " + (list ? "line" : "path") + " in 1 MiB: " +
            (separator == '\0' ? "a name of more than 1 MiB, or NUL bytes only"
                               : "a line of more than 1 MiB, or empty lines only (a NUL-separated "
                                 "list needs -0)");
        return false;
    }
    if (stop_ && stop_()) return false;
    if (list) {
      if (!lines.Take(line, terminated, false)) return false;
    } else {
      // A path ends at a NUL byte (only -0 lists can hold names with any other byte).
      line.resize(std::min(line.size(), line.find('\0')));
      if (!line.empty()) makeRow_(table, line, true);
    }
  }
}

bool ScriptInputs::AddBefore(FileTable& table, std::size_t position, std::string& problem) {
  while (next_ < options_.inputs.size() && options_.inputs[next_].beforeFile <= position) {
    if (!Add(table, options_.inputs[next_++], problem)) return false;
  }
  return true;
}

bool ScriptInputs::AddRest(FileTable& table, std::string& problem) {
  return AddBefore(table, std::numeric_limits<std::size_t>::max(), problem);
}

bool WriteScriptOutputs(const FileTable& table, const ScriptOptions& options, std::ostream& out,
                        std::ostream& err, const std::function<bool()>& stop) {
  bool ok = true;
  // Each output is built only when it was asked for.
  auto write = [&](const std::string& path, auto makeBytes) {
    if (path.empty() || (stop && stop())) return;
    const std::string bytes = makeBytes();
    if (path == "-") {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      if (!out) {
        err << "quorvel-count: cannot write to standard output: " << WriteErrorText(out) << '\n';
        ok = false;
      }
      return;
    }
    // What went to standard output before goes first, whatever name the output has.
    out.flush();
    // As the window: written whole and renamed into place, or the old file stays.
    if (std::string problem; !WriteFileAtomically(path, bytes, &problem)) {
      err << "quorvel-count: Can't write to " << EscapeField(path) << ": " << EscapeField(problem)
          << '\n';
      ok = false;
    }
  };
  // A list file holds one name per line: rows it cannot hold would come back as other
  // rows, so the list is not written at all and the rows are named (as the window does).
  if (!options.saveList.empty() && (!stop || !stop())) {
    if (const std::vector<int> rows = UnstorableListRows(table); !rows.empty()) {
      err << "quorvel-count: " << EscapeField(options.saveList) << ": not written: " << rows.size()
          << " row(s) hold a line break a list file cannot keep, the first: "
          << EscapeField(table.GetCellText(rows.front(), kColumnFilename)) << '\n';
      ok = false;
    } else {
      write(options.saveList, [&] { return ListFileBytes(table); });
    }
  }
  write(options.csv,
        [&] { return ReportBytes(table, ReportKind::kCsv, options.header, options.total); });
  write(options.text,
        [&] { return ReportBytes(table, ReportKind::kText, options.header, options.total); });
  write(options.json, [&] { return JsonLines(table, options.jsonSizes, options.jsonColour); });
  return ok;
}

}  // namespace quorvel
