// SPDX-License-Identifier: GPL-3.0-or-later
// "Save as Spreadsheet...": a workbook with a "Files" sheet (one row per table row, real
// numbers and date cells, header row frozen and filtered) and a "Summary" sheet (the
// summary's tables). Names are always text cells: a name such as "=1+1" never becomes a
// formula. Made beside the file it replaces and renamed over it once whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "summary/PriceList.h"
#include "summary/SummaryModel.h"
#include "table/FileTable.h"

namespace quorvel {

// A sheet holds 1,048,576 rows; one is the header.
inline constexpr int kXlsxMaxFileRows = 1048575;

// `text` with each "_xHHHH_" in it escaped as "_x005F_xHHHH_", so that a spreadsheet
// program reads it back as those letters rather than as the character they code.
std::string EscapeLiteralEscapes(std::string_view text);

// False with `problem` (one line) when the workbook could not be made or written. A true
// `stop` (asked between rows) abandons the workbook: nothing is written, and its
// temporary file is removed.
bool WriteXlsx(const FileTable& table, const Summary& summary, const PriceList* prices,
               const std::string& path, std::string& problem,
               const std::function<bool()>& stop = {});

}  // namespace quorvel
