// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/Reports.h"

#include "io/AtomicFile.h"
#include "io/CsvReport.h"
#include "io/TextReport.h"
#include "support/CellNumber.h"

namespace quorvel {

// Builds a report as one string in memory, with the kind choosing between the CSV and the text
// line functions at each step. ReportBytes takes a ReportWriter through header, rows and total in
// that order. Rows adds up the pages as it goes, so TotalLine gives the sum only after Rows has
// run, and a second Rows on the same writer would add the same pages again.
FileDialogSetup ReportDialogSpec(ReportKind kind) {
  if (kind == ReportKind::kCsv) {
    return {"Export Files to CSV file", {{"*.csv", "*.csv"}, {"All Files *.*", "*.*"}}, "CSV"};
  }
  return {"Export Files to TXT file", {{"*.txt", "*.txt"}, {"All Files *.*", "*.*"}}, "TXT"};
}

std::string ReportWriter::Header() const {
  return kind_ == ReportKind::kCsv ? CsvHeaderLine() : TextHeaderLine();
}

std::string ReportWriter::Rows() {
  std::string out;
  for (int row = 0; row < table_.RowCount(); ++row) {
    // A skipped row adds neither a line nor its pages to the total.
    if (table_.GetCellText(row, kColumnUse) != kUseYes) continue;
    // A wide sum: a total past 2^31 is shown as it is, not wrapped to a negative.
    total_ += AtoiCell(table_.GetCellText(row, kColumnPages));
    out += kind_ == ReportKind::kCsv ? CsvRowLine(table_, row) : TextRowLine(table_, row);
  }
  return out;
}

std::string ReportWriter::TotalLine() const {
  return kind_ == ReportKind::kCsv ? CsvTotalLine(total_) : TextTotalLine(total_);
}

std::string ReportBytes(const FileTable& table, ReportKind kind, bool header, bool total) {
  ReportWriter writer(table, kind);
  std::string out = header ? writer.Header() : std::string();
  out += writer.Rows();
  if (total) out += writer.TotalLine();
  return out;
}

}  // namespace quorvel
