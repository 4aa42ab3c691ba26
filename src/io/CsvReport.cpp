// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/CsvReport.h"

#include "support/CellNumber.h"

namespace quorvel {

// Turns table cells and a total into finished report lines, returned as strings; cell text goes
// through CsvField so that a comma or line break inside it cannot split a row.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    // An inner quote is written twice: a"b comes out as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvHeaderLine() {
  return "Filename,File Bytes,Created Time,Modified Time,Pages,Status\r\n";
}

std::string CsvRowLine(const FileTable& table, int row) {
  const std::string& status = table.GetCellText(row, kColumnStatus);
  std::string line;
  // This order must match CsvHeaderLine; Status follows separately, without a trailing comma.
  for (FileColumn column :
       {kColumnFilename, kColumnFileSize, kColumnCreated, kColumnModified, kColumnPages}) {
    line += CsvField(table.GetCellText(row, column));
    line += ',';
  }
  line += status == kStatusDone ? std::string("OK") : CsvField(status);
  line += "\r\n";
  return line;
}

std::string CsvTotalLine(long total) { return ",,,," + FormatLong(total) + "\r\n"; }

}  // namespace quorvel
