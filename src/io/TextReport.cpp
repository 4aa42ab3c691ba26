// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/TextReport.h"

#include <string_view>

#include "support/CellNumber.h"
#include "support/EscapeField.h"

namespace quorvel {

namespace {

// printf's "%-Ns": at least `width` bytes, blanks on the right, a longer text whole.
void AppendPadded(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  if (text.size() < width) out.append(width - text.size(), ' ');
}

std::string Line(std::string_view pages, std::string_view name) {
  std::string line;
  AppendPadded(line, pages, 10);
  AppendPadded(line, name, 60);
  line += "\r\n";
  return line;
}

}  // namespace

std::string TextHeaderLine() { return Line("Pages", "Filename"); }

std::string TextRowLine(const FileTable& table, int row) {
  // A name is written as the command line writes it: a CR or LF in it could otherwise
  // start a line of its own that reads like a row of the report.
  return Line(table.GetCellText(row, kColumnPages),
              EscapeField(table.GetCellText(row, kColumnFilename)));
}

std::string TextTotalLine(long total) {
  std::string line = "\r\n" + FormatLong(total);
  AppendPadded(line, " ", 60);
  line += "\r\n";
  return line;
}

}  // namespace quorvel
