// SPDX-License-Identifier: GPL-3.0-or-later
// What quorvel-count says of the page facts a run read: the summary after the totals
// line (pages per paper size, orientation, A4 equivalents, colour) and the JSON Lines
// file of --json, one object per row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/Utf8Text.h"
#include "table/FileTable.h"

namespace quorvel {

// One object per row, in table order, each ended by "\n": "path", "status", "pages"
// (a number or null); with `sizes` also "sizes" (the runs, or null when none were read)
// and "a4_equivalents"; with `colour` "colour_pages", "unknown_pages" and "colour_area"
// (percent of each colour page's surface), or null when colour was not read.
std::string JsonLines(const FileTable& table, bool sizes, bool colour);

// The summary's lines (without line ends): SummaryLines of the table's summary, the one
// the window's Summary shows (rows in use, their facts).
std::vector<std::string> FactsSummaryLines(const FileTable& table, bool sizes, bool colour);

}  // namespace quorvel
