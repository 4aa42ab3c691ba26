// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting the table by one column and moving a row one place up or down. A sort
// exchanges whole rows (texts, selection, focus and row key travel together).
#pragma once

#include <string_view>

#include "table/FileTable.h"

namespace quorvel {

// Byte by byte as unsigned values, a prefix first: UTF-8 texts order by code point.
int CompareCellTexts(std::string_view a, std::string_view b);

// The column a name stands for, any case: a header ("Pages") or a "&Sort" menu item
// without "Sort By" ("Page Count"). -1 for any other name.
int SortColumnByName(std::string_view name);

class Sorter {
 public:
  explicit Sorter(FileTable& table) : table_(table) {}

  // Quicksort of rows low..high (high -1: the last row) by `column`, ascending, with the
  // middle row's text as pivot. Rows with equal texts are never exchanged with each
  // other, but the order is not stable. False when there was nothing to sort.
  bool SortByColumn(int column, int low = 0, int high = -1);

  // A header click: the column's own index, whatever its place on screen.
  void OnColumnClick(int column) { SortByColumn(column, 0, -1); }
  void OnSortByUse() { SortByColumn(kColumnUse); }
  void OnSortByFilename() { SortByColumn(kColumnFilename); }
  void OnSortByFilesize() { SortByColumn(kColumnFileSize); }
  void OnSortByStatus() { SortByColumn(kColumnStatus); }
  void OnSortByPageCount() { SortByColumn(kColumnPages); }
  void OnSortByCreated() { SortByColumn(kColumnCreated); }
  void OnSortByModified() { SortByColumn(kColumnModified); }

  // Move the first selected row one place; afterwards only the moved row is selected
  // and focused (or, when it could not move, no row is selected).
  void OnMoveUp() { MoveFirstSelected(-1); }
  void OnMoveDown() { MoveFirstSelected(+1); }

 private:
  void MoveFirstSelected(int step);

  FileTable& table_;
};

}  // namespace quorvel
