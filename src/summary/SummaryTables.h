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

// Every table of the summary, the estimate's last when there are prices.
std::vector<TextTable> SummaryTables(const Summary& summary, const PriceList* prices);

// Tab-separated: the title, the header and the rows of each table, a blank line between
// tables. Cells are escaped as the command line's records are, so none can split a line.
std::string TabSeparated(const std::vector<TextTable>& tables);

}  // namespace quorvel
