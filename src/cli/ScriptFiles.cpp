// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ScriptFiles.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <ostream>

#include "io/AtomicFile.h"
#include "io/LineReader.h"
#include "io/ListFile.h"
#include "io/Reports.h"
#include "table/FileRow.h"

namespace quorvel {

namespace {

LineReaderLimits InputLimits(char separator) {
  LineReaderLimits limits;
  limits.maxBytes = std::uint64_t{64} << 30;
  limits.maxLine = std::size_t{1} << 20;
  // A path list named on purpose may be a pipe: "--files-from <(find ...)".
  limits.allowPipes = true;
  limits.separator = separator;
  return limits;
}

bool TakeValue(const std::vector<std::string>& args, std::size_t& i, std::string& value,
               std::string& problem) {
  if (i + 1 >= args.size() || args[i + 1].empty()) {
    problem = args[i] + " needs a file name (\"-\" for standard input or output)";
    return false;
  }
  value = args[++i];
  return true;
}

}  // namespace

ScriptOptionParse ParseScriptOption(const std::vector<std::string>& args, std::size_t& i,
                                    std::size_t filesSoFar, ScriptOptions& options,
                                    std::string& problem) {
  const std::string& a = args[i];
  std::string value;
  std::string* output = nullptr;
  if (a == "--header") {
    options.header = true;
  } else if (a == "--total") {
    options.total = true;
  } else if (a == "--list" || a == "--files-from") {
    if (!TakeValue(args, i, value, problem)) return ScriptOptionParse::kRefused;
    options.inputs.push_back(
        {a == "--list" ? ScriptInput::Kind::kList : ScriptInput::Kind::kFilesFrom, value,
         filesSoFar});
  } else if (a == "--save-list") {
    output = &options.saveList;
  } else if (a == "--csv") {
    output = &options.csv;
  } else if (a == "--text") {
    output = &options.text;
  } else {
    return ScriptOptionParse::kNotMine;
  }
  if (output != nullptr) {
    if (!TakeValue(args, i, *output, problem)) return ScriptOptionParse::kRefused;
  }
  return ScriptOptionParse::kTaken;
}

std::string CheckScriptOptions(const ScriptOptions& options) {
  int toStdout = 0;
  for (const std::string* out : {&options.saveList, &options.csv, &options.text}) {
    toStdout += *out == "-" ? 1 : 0;
  }
  if (toStdout > 1) return "only one of --save-list, --csv and --text can write to \"-\"";
  int fromStdin = 0;
  for (const ScriptInput& input : options.inputs) fromStdin += input.path == "-" ? 1 : 0;
  if (fromStdin > 1) return "standard input (\"-\") can be read only once";
  return {};
}

bool ScriptInputs::Add(FileTable& table, const ScriptInput& input, std::string& problem) {
  const bool list = input.kind == ScriptInput::Kind::kList;
  LineReaderLimits limits = InputLimits(!list && options_.nulSeparated ? '\0' : '\n');
  // A list file is read as the window reads it: a regular file only.
  if (list) limits.allowPipes = false;
  LineReader reader = input.path == "-" ? LineReader::FromDescriptor(STDIN_FILENO, limits)
                                        : LineReader(input.path, limits);
  if (!reader.IsOpen()) {
    problem = std::string(list ? "can't read list file " : "can't read path list ") + input.path;
    return false;
  }
  std::string line;
  bool terminated = false;
  while (reader.Next(line, &terminated)) {
    if (list) {
      if (terminated && !line.empty() && line.back() == '\r') line.pop_back();
      ListLineRows(line, [&](std::string path, bool use) { AppendFileRow(table, path, use); });
    } else {
      // A path ends at a NUL byte (only -0 lists can hold names with any other byte).
      line.resize(std::min(line.size(), line.find('\0')));
      if (!line.empty()) AppendFileRow(table, line, true);
    }
  }
  if (reader.Failed()) {
    problem = "reading " + input.path + " ended early (a read error or a line too long)";
    return false;
  }
  return true;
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
                        std::ostream& err) {
  bool ok = true;
  // Each output is built only when it was asked for.
  auto write = [&](const std::string& path, auto makeBytes) {
    if (path.empty()) return;
    const std::string bytes = makeBytes();
    if (path == "-") {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      if (!out) {
        err << "quorvel-count: cannot write to standard output\n";
        ok = false;
      }
      return;
    }
    // As the window: written whole and renamed into place, or the old file stays.
    if (!WriteFileAtomically(path, bytes)) {
      err << "quorvel-count: Can't write to " << path << '\n';
      ok = false;
    }
  };
  write(options.saveList, [&] { return ListFileBytes(table); });
  write(options.csv,
        [&] { return ReportBytes(table, ReportKind::kCsv, options.header, options.total); });
  write(options.text,
        [&] { return ReportBytes(table, ReportKind::kText, options.header, options.total); });
  return ok;
}

}  // namespace quorvel
