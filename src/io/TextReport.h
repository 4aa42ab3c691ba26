// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of the fixed-width text report: "%-10s%-60s" per line (pages, then the file
// name), padded with blanks and never cut; the total after an empty line. Control bytes
// in a name are escaped (\\, \t, \n, \r, \xHH) so that every row is one line.
#pragma once

#include <string>

#include "table/FileTable.h"

namespace quorvel {

std::string TextHeaderLine();
std::string TextRowLine(const FileTable& table, int row);
std::string TextTotalLine(long total);

}  // namespace quorvel
