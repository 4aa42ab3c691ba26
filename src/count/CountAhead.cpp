// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/CountAhead.h"

#include <algorithm>

#include "support/CellNumber.h"

namespace quorvel {

// Holds a window of counts begun early, keyed by row key and capped at twice the counter's
// parallelism (4 workers allow 8). Take hands one out and refills from the next row on. Whatever
// remains is abandoned on destruction, so the counter and table must outlive this object.
CountAhead::CountAhead(PageCountSource& counter, const FileTable& table, bool recountAll)
    : counter_(counter),
      table_(table),
      recountAll_(recountAll),
      limit_(static_cast<size_t>(std::max(1, counter.Parallelism())) * 2) {}

CountAhead::~CountAhead() { AbandonAll(); }

bool CountAhead::Eligible(int row) const {
  if (table_.GetCellText(row, kColumnUse) != kUseYes) return false;
  return recountAll_ || AtoiCell(table_.GetCellText(row, kColumnPages)) <= 0;
}

PendingCount CountAhead::Take(RowKey key, const std::string& path, int row) {
  PendingCount count;
  auto it = started_.find(key);
  if (it != started_.end() && it->second.path == path) {
    count = it->second.count;
    started_.erase(it);
  } else {
    // The row's path changed after its count began, so that count answers for the wrong file.
    if (it != started_.end()) {
      counter_.Abandon(it->second.count);
      started_.erase(it);
    }
    count = counter_.Begin(path);
  }
  TopUp(row + 1);
  return count;
}

void CountAhead::TopUp(int fromRow) {
  // Never moves back: with the cursor at 9, taking row 3 leaves it at 9, while taking row 20 skips
  // it to 21.
  cursor_ = std::max(cursor_, fromRow);
  while (started_.size() < limit_ && cursor_ < table_.RowCount()) {
    const int row = cursor_++;
    if (!Eligible(row)) continue;
    const RowKey key = table_.Key(row);
    // Checked before Begin, since emplace would drop a duplicate's new count without abandoning
    // it.
    if (started_.count(key) != 0) continue;
    const std::string& path = table_.GetCellText(row, kColumnFilename);
    started_.emplace(key, Started{path, counter_.Begin(path)});
  }
}

void CountAhead::AbandonAll() {
  for (auto& [key, started] : started_) counter_.Abandon(started.count);
  started_.clear();
}

}  // namespace quorvel
