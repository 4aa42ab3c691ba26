// SPDX-License-Identifier: GPL-3.0-or-later
#include "table/FileTable.h"

#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <utility>

namespace quorvel {

namespace {
// Holds the table's rows, each in its own heap object, and tells observers of changes. Inserts,
// deletes and reorders are announced before and after, so observers meet the old rows in the first
// call and the new ones in the second; cell and state changes are announced once, afterwards. A
// row's key stays with it when its position changes, and FindRow maps keys to positions through an
// index built on demand. selectedCount_ follows the rows' flags, which spares a scan when nothing
// is selected.
const std::string kEmpty;

// A deletion this large hands its memory back to the system: a window that once held a
// million rows kept hundreds of megabytes after Clear All, as free lists of the heap.
constexpr size_t kManyRows = 4096;

// Callers invalidate the index before this: it is swapped for an empty one, and FindRow would miss
// existing keys if it still took the index as valid. Smaller deletions keep their capacity for
// reuse.
template <typename Rows, typename Index>
void GiveMemoryBack(Rows& rows, Index& index, size_t removed) {
  if (removed < kManyRows) return;
  rows.shrink_to_fit();
  Index().swap(index);  // its buckets too; the index is rebuilt at its next use
  ::malloc_trim(0);
}
}  // namespace

void FileTable::AddObserver(FileTableObserver* observer) { observers_.push_back(observer); }

void FileTable::RemoveObserver(FileTableObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

const std::string& FileTable::GetCellText(int row, FileColumn column) const {
  if (!Valid(row) || column < 0 || column >= kColumnCount) return kEmpty;
  return At(row).cells[static_cast<size_t>(column)];
}

std::string FileTable::GetCellTextBounded(int row, FileColumn column) const {
  const std::string& text = GetCellText(row, column);
  return text.size() > kBoundedCellChars ? text.substr(0, kBoundedCellChars) : text;
}

void FileTable::SetCellText(int row, FileColumn column, std::string text) {
  if (!Valid(row) || column < 0 || column >= kColumnCount) return;
  std::string& cell = At(row).cells[static_cast<size_t>(column)];
  if (cell == text) return;
  cell = std::move(text);
  for (auto* o : observers_) o->CellChanged(row, column);
}

int FileTable::InsertRow(int position, RowCells cells) {
  // A position out of range is clamped: -1 inserts at the top, and one past the end appends. The
  // position really used is returned.
  position = std::clamp(position, 0, RowCount());
  for (auto* o : observers_) o->RowsAboutToBeInserted(position, position);
  auto row = std::make_unique<Row>();
  row->cells = std::move(cells);
  row->key = nextKey_++;
  if (position == RowCount()) {
    rows_.push_back(std::move(row));
    // Appending moves no other row, so a valid index needs just this one entry. An insertion
    // further up shifts the rows behind it, and the index is dropped.
    if (indexValid_) indexByKey_[rows_.back()->key] = position;
  } else {
    rows_.insert(rows_.begin() + position, std::move(row));
    InvalidateIndex();
  }
  for (auto* o : observers_) o->RowsInserted(position, position);
  return position;
}

void FileTable::DeleteRow(int row) {
  if (!Valid(row)) return;
  for (auto* o : observers_) o->RowsAboutToBeDeleted(row, row);
  // Must come before the erase, while the row's flag can still be read.
  if (At(row).selected) --selectedCount_;
  rows_.erase(rows_.begin() + row);
  InvalidateIndex();
  for (auto* o : observers_) o->RowsDeleted(row, row);
}

void FileTable::DeleteRows(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, RowCount() - 1);
  if (first > last) return;
  for (auto* o : observers_) o->RowsAboutToBeDeleted(first, last);
  for (int row = first; row <= last; ++row) {
    if (At(row).selected) --selectedCount_;
  }
  rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
  InvalidateIndex();
  GiveMemoryBack(rows_, indexByKey_, static_cast<size_t>(last - first + 1));
  for (auto* o : observers_) o->RowsDeleted(first, last);
}

void FileTable::DeleteRowSet(std::vector<int> rows) {
  rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return !Valid(r); }),
             rows.end());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.empty()) return;
  const int count = static_cast<int>(rows.size());
  // Sorted distinct rows are contiguous exactly when their span equals their count: 4, 5, 6 gives
  // 6 - 4 + 1 = 3. Rows 4 and 6 span 3 but count 2, so they go on below.
  if (rows.back() - rows.front() + 1 == count) {
    DeleteRows(rows.front(), rows.back());
    return;
  }
  // Views remove scattered rows one at a time, each costing time in proportion to the
  // table (Qt's header views do); moving them to the end first costs one reorder.
  std::vector<bool> going(rows_.size(), false);
  for (int r : rows) going[static_cast<size_t>(r)] = true;
  // Kept rows come first, then the ones to delete, each group in its old order: deleting 1 and 3
  // of five rows gives 0, 2, 4, 1, 3, and the last two are then deleted.
  std::vector<int> order;
  order.reserve(rows_.size());
  for (int r = 0; r < RowCount(); ++r) {
    if (!going[static_cast<size_t>(r)]) order.push_back(r);
  }
  order.insert(order.end(), rows.begin(), rows.end());
  Reorder(order);
  DeleteRows(RowCount() - count, RowCount() - 1);
}

void FileTable::DeleteAllRows() {
  if (rows_.empty()) return;
  const int last = RowCount() - 1;
  for (auto* o : observers_) o->RowsAboutToBeDeleted(0, last);
  decltype(rows_)().swap(rows_);  // clear() would keep the capacity
  selectedCount_ = 0;
  InvalidateIndex();
  GiveMemoryBack(rows_, indexByKey_, static_cast<size_t>(last + 1));
  for (auto* o : observers_) o->RowsDeleted(0, last);
}

// newOrder[i] is the old position of the row that ends up at i. It must name each old position
// exactly once: the row pointers are moved out, so a repeated position would yield a null row.
void FileTable::Reorder(const std::vector<int>& newOrder) {
  assert(newOrder.size() == rows_.size());
  for (auto* o : observers_) o->RowsAboutToBeReordered();
  std::vector<std::unique_ptr<Row>> reordered;
  reordered.reserve(rows_.size());
  for (int from : newOrder) reordered.push_back(std::move(rows_[static_cast<size_t>(from)]));
  rows_ = std::move(reordered);
  InvalidateIndex();
  for (auto* o : observers_) o->RowsReordered(newOrder);
}

const PageFacts* FileTable::GetFacts(int row) const {
  return Valid(row) ? At(row).facts.get() : nullptr;
}

void FileTable::SetFacts(int row, std::shared_ptr<const PageFacts> facts) {
  if (!Valid(row)) return;
  auto& held = At(row).facts;
  // Compares pointers, not contents: another object with equal facts still counts as a change of
  // the Pages cell.
  if (held == facts) return;
  held = std::move(facts);
  for (auto* o : observers_) o->CellChanged(row, kColumnPages);
}

RowKey FileTable::Key(int row) const { return Valid(row) ? At(row).key : 0; }

int FileTable::FindRow(RowKey key, int hint) const {
  // Key 0 stands for no row: Key returns it for an invalid position, and focusedKey_ is set to it
  // when the focus is taken away. A hint that still fits spares the index.
  if (key == 0) return -1;
  if (Valid(hint) && At(hint).key == key) return hint;
  if (!indexValid_) {
    indexByKey_.clear();
    indexByKey_.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) indexByKey_[rows_[i]->key] = static_cast<int>(i);
    indexValid_ = true;
  }
  auto it = indexByKey_.find(key);
  return it == indexByKey_.end() ? -1 : it->second;
}

// The search starts behind the given row, so -1 begins at the top, and passing in each result
// walks the selection until -1 comes back.
int FileTable::GetNextSelected(int after) const {
  if (selectedCount_ == 0) return -1;
  for (int i = std::max(after + 1, 0); i < RowCount(); ++i) {
    if (At(i).selected) return i;
  }
  return -1;
}

bool FileTable::IsSelected(int row) const { return Valid(row) && At(row).selected; }

bool FileTable::IsFocused(int row) const { return Valid(row) && At(row).focused; }

void FileTable::SetRowState(int row, bool selected, bool focused) {
  if (!Valid(row)) return;
  Row& r = At(row);
  if (r.selected == selected && r.focused == focused) return;
  if (focused && !r.focused) {
    // One focused row at most, as in a list view.
    const int previous = FindRow(focusedKey_);
    // Deleting the focused row leaves its key in focusedKey_. FindRow then returns -1, and there
    // is no old focus to clear.
    if (previous >= 0 && previous != row) {
      At(previous).focused = false;
      for (auto* o : observers_) o->RowStateChanged(previous);
    }
  }
  // Adds new state minus old, so it must run before r.selected is overwritten: selecting an
  // unselected row gives 1 - 0 = +1.
  selectedCount_ += (selected ? 1 : 0) - (r.selected ? 1 : 0);
  r.selected = selected;
  r.focused = focused;
  if (focused) {
    focusedKey_ = r.key;
  } else if (focusedKey_ == r.key) {
    focusedKey_ = 0;
  }
  for (auto* o : observers_) o->RowStateChanged(row);
}

void FileTable::SelectAllRows() {
  if (rows_.empty()) return;
  for (auto& row : rows_) {
    row->selected = true;
    row->focused = false;
  }
  rows_.back()->focused = true;
  focusedKey_ = rows_.back()->key;
  selectedCount_ = RowCount();
  for (auto* o : observers_) o->RowStatesChanged(0, RowCount() - 1);
}

void FileTable::ClearSelection() {
  if (selectedCount_ == 0) return;
  // One notice covers the span from the first to the last row changed: with rows 2 and 7 selected
  // it names 2 to 7, unchanged rows between them included. The focus stays where it is.
  int first = -1;
  int last = -1;
  for (int row = 0; row < RowCount(); ++row) {
    if (!At(row).selected) continue;
    At(row).selected = false;
    if (first < 0) first = row;
    last = row;
  }
  selectedCount_ = 0;
  for (auto* o : observers_) o->RowStatesChanged(first, last);
}

}  // namespace quorvel
