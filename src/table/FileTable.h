// SPDX-License-Identifier: GPL-3.0-or-later
// The one store of per-file state: rows of seven byte-string cells, each row with a
// hidden key that travels with it, plus selection and focus flags. Views observe it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/PageFacts.h"
#include "table/FileColumn.h"

namespace quorvel {

using RowKey = std::uint64_t;
using RowCells = std::array<std::string, kColumnCount>;

// Callbacks around every change, so a view can follow the table exactly (the Qt
// model needs to hear of inserts and deletes before and after they happen).
class FileTableObserver {
 public:
  virtual ~FileTableObserver() = default;
  virtual void RowsAboutToBeInserted(int /*first*/, int /*last*/) {}
  virtual void RowsInserted(int /*first*/, int /*last*/) {}
  virtual void RowsAboutToBeDeleted(int /*first*/, int /*last*/) {}
  virtual void RowsDeleted(int /*first*/, int /*last*/) {}
  virtual void CellChanged(int /*row*/, FileColumn /*column*/) {}
  virtual void RowStateChanged(int /*row*/) {}
  // Selection or focus changed on rows first..last at once (select all, clear).
  virtual void RowStatesChanged(int first, int last) {
    for (int row = first; row <= last; ++row) RowStateChanged(row);
  }
  virtual void RowsAboutToBeReordered() {}
  // newOrder[i] is the old index of the row now at i.
  virtual void RowsReordered(const std::vector<int>& /*newOrder*/) {}
};

class FileTable {
 public:
  // Fixed-buffer reads return at most this many characters.
  static constexpr size_t kBoundedCellChars = 254;

  FileTable() = default;
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  void AddObserver(FileTableObserver* observer);
  void RemoveObserver(FileTableObserver* observer);

  int RowCount() const { return static_cast<int>(rows_.size()); }

  // The whole cell; a row that does not exist reads as "".
  const std::string& GetCellText(int row, FileColumn column) const;
  // The cell cut to kBoundedCellChars, for places that show text in a fixed space.
  std::string GetCellTextBounded(int row, FileColumn column) const;
  void SetCellText(int row, FileColumn column, std::string text);

  // Inserts a row whose cells are all given; observers hear of it once it is complete.
  // `position` is clamped to [0, RowCount()]. Returns the new row's index.
  int InsertRow(int position, RowCells cells);
  void DeleteRow(int row);
  // Rows first..last (clamped to the table), as one change.
  void DeleteRows(int first, int last);
  // Any rows, in any order, as few changes as views can take: the rows that stay keep
  // their order and the others go in one piece.
  void DeleteRowSet(std::vector<int> rows);
  void DeleteAllRows();

  // Rows in a new order: newOrder[i] is the old index of the row that goes to i.
  // Keys, cells and flags travel with their rows.
  void Reorder(const std::vector<int>& newOrder);

  // What the count learnt of the row's pages besides their number (sizes, colour);
  // null when nothing was read. Travels with the row; a new count replaces it.
  const PageFacts* GetFacts(int row) const;
  // Observers hear of it as a change of the Pages cell.
  void SetFacts(int row, std::shared_ptr<const PageFacts> facts);

  RowKey Key(int row) const;
  // Current index of the row with this key, or -1 when it is gone. `hint` is where the
  // caller last saw it; it is checked first.
  int FindRow(RowKey key, int hint = -1) const;

  int SelectedCount() const { return selectedCount_; }
  // Next selected row after `after` (-1 = from the top), or -1.
  int GetNextSelected(int after) const;
  bool IsSelected(int row) const;
  bool IsFocused(int row) const;
  void SetRowState(int row, bool selected, bool focused);
  // Every row selected; the last row gets the focus, as when each is set in turn.
  void SelectAllRows();
  // No row selected; the focus stays where it is.
  void ClearSelection();
  // The focused row, or -1.
  int FocusedRow() const { return FindRow(focusedKey_); }

 private:
  struct Row {
    RowCells cells;
    std::shared_ptr<const PageFacts> facts;
    RowKey key = 0;
    bool selected = false;
    bool focused = false;
  };

  bool Valid(int row) const { return row >= 0 && row < RowCount(); }
  Row& At(int row) { return *rows_[static_cast<size_t>(row)]; }
  const Row& At(int row) const { return *rows_[static_cast<size_t>(row)]; }
  void InvalidateIndex() { indexValid_ = false; }

  // Rows by pointer: deleting near the top of a large table moves pointers, not cells.
  std::vector<std::unique_ptr<Row>> rows_;
  std::vector<FileTableObserver*> observers_;
  RowKey nextKey_ = 1;
  int selectedCount_ = 0;
  RowKey focusedKey_ = 0;  // the focused row, found again by key
  mutable std::unordered_map<RowKey, int> indexByKey_;
  mutable bool indexValid_ = false;
};

}  // namespace quorvel
