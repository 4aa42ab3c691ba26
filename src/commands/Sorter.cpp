// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/Sorter.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

int CompareCellTexts(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  if (common != 0) {
    // memcmp compares as unsigned char.
    if (const int c = std::memcmp(a.data(), b.data(), common); c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int SortColumnByName(std::string_view name) {
  static constexpr std::pair<std::string_view, FileColumn> kNames[] = {
      {"use", kColumnUse},           {"filename", kColumnFilename},
      {"filesize", kColumnFileSize}, {"status", kColumnStatus},
      {"pages", kColumnPages},       {"page count", kColumnPages},
      {"created", kColumnCreated},   {"created date", kColumnCreated},
      {"modified", kColumnModified}, {"modified date", kColumnModified},
  };
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [known, column] : kNames) {
    if (lower == known) return column;
  }
  return -1;
}

namespace {

// The rows as they will stand: position -> row of the table. Exchanges happen here and
// reach the table in one reorder, so views redraw once instead of after every exchange.
// Nothing else runs during a sort, so the result is that of exchanging in place.
class RowOrder {
 public:
  RowOrder(const FileTable& table, FileColumn column)
      : table_(table), column_(column), order_(static_cast<size_t>(table.RowCount())) {
    std::iota(order_.begin(), order_.end(), 0);
  }

  const std::string& Text(int position) const {
    return table_.GetCellText(order_[static_cast<size_t>(position)], column_);
  }
  void Exchange(int a, int b) {
    std::swap(order_[static_cast<size_t>(a)], order_[static_cast<size_t>(b)]);
    exchanged_ = true;
  }
  bool Exchanged() const { return exchanged_; }
  const std::vector<int>& Order() const { return order_; }

 private:
  const FileTable& table_;
  FileColumn column_;
  std::vector<int> order_;
  bool exchanged_ = false;
};

bool Less(const std::string& a, const std::string& b) { return CompareCellTexts(a, b) < 0; }

void QuickSort(RowOrder& rows, int low, int high) {
  while (low < high) {
    // A copy: the pivot does not follow its row when rows are exchanged.
    const std::string pivot = rows.Text(low + (high - low) / 2);
    int lo = low;
    int hi = high;
    while (lo <= hi) {
      while (lo < high && Less(rows.Text(lo), pivot)) ++lo;
      while (hi > low && Less(pivot, rows.Text(hi))) --hi;
      if (lo <= hi) {
        if (rows.Text(lo) != rows.Text(hi)) rows.Exchange(lo, hi);
        ++lo;
        --hi;
      }
    }
    // low..hi and lo..high do not overlap, so sorting one never touches the other and
    // the order they are sorted in changes nothing. Recursing only into the smaller
    // part keeps the depth under log2(rows) whatever the texts.
    if (hi - low < high - lo) {
      QuickSort(rows, low, hi);
      low = lo;
    } else {
      QuickSort(rows, lo, high);
      high = hi;
    }
  }
}

}  // namespace

bool Sorter::SortByColumn(int column, int low, int high) {
  if (column < 0 || column >= kColumnCount) return false;
  const int last = table_.RowCount() - 1;
  if (high == -1 || high > last) high = last;
  low = std::max(low, 0);
  if (high <= low) return false;
  RowOrder rows(table_, static_cast<FileColumn>(column));
  QuickSort(rows, low, high);
  if (rows.Exchanged()) table_.Reorder(rows.Order());
  return true;
}

void Sorter::MoveFirstSelected(int step) {
  const int selected = table_.GetNextSelected(-1);
  table_.ClearSelection();
  const int rowCount = table_.RowCount();
  if (selected < 0 || rowCount < 2) return;
  const int target = selected + step;
  if (target < 0 || target >= rowCount) return;
  // The row's texts and its key change places with the neighbour's; the selection was
  // cleared above and only the moved row gets it back.
  std::vector<int> order(static_cast<size_t>(rowCount));
  std::iota(order.begin(), order.end(), 0);
  std::swap(order[static_cast<size_t>(selected)], order[static_cast<size_t>(target)]);
  table_.Reorder(order);
  table_.SetRowState(target, true, true);
}

}  // namespace quorvel
