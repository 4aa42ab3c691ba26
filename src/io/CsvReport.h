// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of the comma-separated report: header, one line per reported row, total.
// Every line ends CR LF; a field is quoted only when it holds a comma, a double quote,
// CR or LF, so ordinary lines stay exactly as they always were.
#pragma once

#include <string>
#include <string_view>

#include "table/FileTable.h"

namespace quorvel {

// The field as written: unchanged, or in double quotes with inner quotes doubled.
std::string CsvField(std::string_view text);

std::string CsvHeaderLine();
// Filename, FileSize, Created, Modified, Pages, Status ("Done" written as "OK"); whole cells.
std::string CsvRowLine(const FileTable& table, int row);
// Four empty fields, then the total in the Pages column.
std::string CsvTotalLine(long total);

}  // namespace quorvel
