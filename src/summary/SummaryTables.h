// SPDX-License-Identifier: GPL-3.0-or-later
// A summary as plain tables of text cells: the one shape the window shows and copies, the
// spreadsheet's "Summary" sheet holds and the command line prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "summary/PriceList.h"
#include "summary/SummaryModel.h"

namespace quorvel {

struct TextTable {
  std::string title;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  // Per column: a figure (right-aligned, a number in a spreadsheet).
  std::vector<bool> numeric;
};

// Folders down to `maxDepth` levels below the top (-1: every level), by full path.
TextTable FolderTable(const Summary& summary, int maxDepth = -1);
TextTable StatusTable(const Summary& summary);
TextTable SizeTable(const Summary& summary);
TextTable ColourTable(const Summary& summary);
TextTable EstimateTable(const Estimate& estimate, const PriceList& prices);

// The summary quorvel-count prints after its totals, one line each (no line ends): pages
// per named size, the ten commonest other sizes and the rest in one line, pages whose
// size was not read; portrait and landscape pages; A4 equivalents; colour, black-and-white
// and unknown pages (these three add up to the pages) and the colour tiers.
std::vector<std::string> SummaryLines(const Summary& summary, bool sizes, bool colour);

// Every table of the summary, the estimate's last when there are prices.
std::vector<TextTable> SummaryTables(const Summary& summary, const PriceList* prices);

// Tab-separated: the title, the header and the rows of each table, a blank line between
// tables. Cells are escaped as the command line's records are, so none can split a line.
std::string TabSeparated(const std::vector<TextTable>& tables);

}  // namespace quorvel
