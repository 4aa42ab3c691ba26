// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SummaryOutputs.h"

#include <ostream>

#include "io/AtomicFile.h"
#include "summary/SummaryJson.h"
#include "summary/SummaryTables.h"
#include "summary/XlsxExport.h"
#include "support/EscapeField.h"
#include "support/FdStream.h"

namespace quorvel {

namespace {

// One line of fields, as the records are written.
void Line(std::string& out, const std::vector<std::string>& fields, bool nul) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (nul) {
      out += fields[i];
      // With NUL the fields go out raw and the last one ends like the others, so nothing marks the
      // end of a line: a reader has to count fields.
      out += '\0';
    } else {
      out += EscapeField(fields[i]);
      out += i + 1 < fields.size() ? '\t' : '\n';
    }
  }
}

// The folder goes last, as the path does in a record.
std::vector<std::string> FolderLast(const std::vector<std::string>& cells) {
  // Needs at least one cell, since both the range and front() are undefined on an empty vector.
  // Folder, Files, Pages becomes Files, Pages, Folder.
  std::vector<std::string> fields(cells.begin() + 1, cells.end());
  fields.push_back(cells.front());
  return fields;
}

}  // namespace

std::string SummaryOutputs::Prepare(bool stdoutTaken) {
  // A depth of -2 means no folder lines were asked for; Block tests the same value.
  if (options_.byFolderDepth != -2 && stdoutTaken) {
    return "--by-folder prints after the records, so no report can take standard output";
  }
  if (options_.prices.empty()) return {};
  PriceListResult result = ReadPriceList(options_.prices);
  if (!result.list) return result.problem;
  // Set only after a good read, so an empty prices_ makes Block leave out the estimate and Write
  // pass a null price list.
  prices_ = std::move(result.list);
  return {};
}

std::string SummaryOutputs::Block(const FileTable& table, bool nul) const {
  // Leaves before the table is summed up when there is nothing to print.
  if (options_.byFolderDepth == -2 && !prices_) return {};
  const Summary summary = Summarise(table);
  std::string out;
  if (options_.byFolderDepth != -2) {
    const TextTable folders = FolderTable(summary, options_.byFolderDepth);
    Line(out, FolderLast(folders.headers), nul);
    for (const auto& row : folders.rows) Line(out, FolderLast(row), nul);
  }
  if (prices_) {
    const TextTable estimate = EstimateTable(EstimatePrice(summary, *prices_), *prices_);
    Line(out, FolderLast(estimate.headers), nul);
    for (const auto& row : estimate.rows) Line(out, FolderLast(row), nul);
  }
  return out;
}

bool SummaryOutputs::Write(const FileTable& table, bool printBlock, std::ostream& out,
                           std::ostream& err, const std::function<bool()>& stop) const {
  // Calling an empty std::function throws, so the default `stop` is tested before it is asked.
  const auto stopped = [&stop] { return stop && stop(); };
  bool ok = true;
  if (const std::string block = printBlock ? Block(table, options_.nul) : std::string();
      !block.empty()) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    // Flushed here so that a failed write shows in the stream's state while it can still be told.
    out.flush();
    if (!out) {
      err << "quorvel-count: cannot write to standard output: " << WriteErrorText(out) << '\n';
      ok = false;
    }
  }
  if (options_.xlsx.empty() && options_.summaryJson.empty()) return ok;
  const Summary summary = Summarise(table);
  const PriceList* prices = prices_ ? &*prices_ : nullptr;
  if (!options_.xlsx.empty()) {
    std::string problem;
    // The stop is asked again after a failure: a write cut short by it is no error, so nothing is
    // told and `ok` keeps its value.
    if (!WriteXlsx(table, summary, prices, options_.xlsx, problem, stop) && !stopped()) {
      err << "quorvel-count: Can't write to " << EscapeField(options_.xlsx) << ": "
          << EscapeField(problem) << '\n';
      ok = false;
    }
  }
  // A failed spreadsheet does not hold back the JSON summary, but a stop does, as it is asked
  // before the write begins.
  if (std::string problem;
      !options_.summaryJson.empty() && !stopped() &&
      !WriteFileAtomically(options_.summaryJson, SummaryJson(summary, prices), &problem)) {
    err << "quorvel-count: Can't write to " << EscapeField(options_.summaryJson) << ": "
        << EscapeField(problem) << '\n';
    ok = false;
  }
  return ok;
}

}  // namespace quorvel
