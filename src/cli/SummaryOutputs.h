// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-count's summaries: the price list read before the run (a bad one refuses the
// run before any file is counted), and after a complete run the folder subtotals and
// the estimate printed after the totals line, the spreadsheet and the JSON summary.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "cli/CountOptions.h"
#include "summary/PriceList.h"
#include "table/FileTable.h"

namespace quorvel {

class SummaryOutputs {
 public:
  explicit SummaryOutputs(const CountOptions& options) : options_(options) {}

  // "" or why the run cannot start (an unreadable or bad price list, or folder lines
  // asked for where a report takes standard output).
  std::string Prepare(bool stdoutTaken);
  // The lines printed after the totals: tab-separated and escaped as the records, or
  // with every field ended by NUL (-0). Empty when none was asked for.
  std::string Block(const FileTable& table, bool nul) const;
  // Writes the block on `out` (unless a report took it) and the files asked for; false
  // when any could not be written (each failure is told on `err`). A `stop` leaves the
  // files not yet finished unwritten, without a word.
  bool Write(const FileTable& table, bool printBlock, std::ostream& out, std::ostream& err,
             const std::function<bool()>& stop = {}) const;

 private:
  const CountOptions& options_;
  std::optional<PriceList> prices_;
};

}  // namespace quorvel
