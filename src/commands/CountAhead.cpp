// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CountAhead.h"

#include <algorithm>

namespace quorvel {

CountAhead::CountAhead(PageCountSource& counter, const FileTable& table,
                       const std::vector<RowKey>& order, std::function<bool(int row)> eligible)
    : counter_(counter),
      table_(table),
      order_(order),
      eligible_(std::move(eligible)),
      limit_(static_cast<size_t>(std::max(1, counter.Parallelism())) * 2) {}

CountAhead::~CountAhead() { AbandonAll(); }

PendingCount CountAhead::Take(RowKey key, const std::string& path, size_t position) {
  PendingCount count;
  auto it = started_.find(key);
  if (it != started_.end() && it->second.path == path) {
    count = it->second.count;
    started_.erase(it);
  } else {
    if (it != started_.end()) {
      counter_.Abandon(it->second.count);
      started_.erase(it);
    }
    count = counter_.Begin(path);
  }
  TopUp(position + 1);
  return count;
}

void CountAhead::TopUp(size_t from) {
  cursor_ = std::max(cursor_, from);
  Foresee();
  // Topped up in batches, not one file per row taken: the pool then deals and writes
  // many requests at once instead of one request per system call.
  if (started_.size() > limit_ / 2) return;
  while (started_.size() < limit_ && cursor_ < order_.size()) {
    const RowKey key = order_[cursor_++];
    const int row = table_.FindRow(key);
    if (row < 0 || !eligible_(row) || started_.count(key) != 0) continue;
    const std::string& path = table_.GetCellText(row, kColumnFilename);
    started_.emplace(key, Started{path, counter_.Begin(path)});
  }
}

void CountAhead::Foresee() {
  // Beyond the rows begun ahead (up to limit_ past the cursor) by a few hundred: what the
  // counter gets ready on another thread is ready when the row is begun, and still true.
  const size_t foresight = limit_ + 256;
  foreseen_ = std::max(foreseen_, cursor_);
  if (foreseen_ >= cursor_ + foresight || !counter_.Foreseeing()) return;
  while (foreseen_ < order_.size() && foreseen_ < cursor_ + foresight) {
    const int row = table_.FindRow(order_[foreseen_]);
    if (row >= 0 && eligible_(row) && !counter_.Foresee(table_.GetCellText(row, kColumnFilename))) {
      return;  // the counter takes no more now: this row is tried again next time
    }
    ++foreseen_;
  }
}

void CountAhead::ForgetGoneRows() {
  for (auto it = started_.begin(); it != started_.end();) {
    if (table_.FindRow(it->first) < 0) {
      counter_.Abandon(it->second.count);
      it = started_.erase(it);
    } else {
      ++it;
    }
  }
}

void CountAhead::AbandonAll() {
  for (auto& [key, started] : started_) counter_.Abandon(started.count);
  started_.clear();
}

}  // namespace quorvel
