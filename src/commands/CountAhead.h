// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the parser busy during a counting run: the files of the next rows the run will
// take are handed to the counter ahead of their turn, so all workers count at once
// while the run still writes its results row by row.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "count/PageCounter.h"
#include "table/FileTable.h"

namespace quorvel {

class CountAhead {
 public:
  // `order` is the run's list of row keys (it grows as rows are added); `eligible`
  // says whether the row at an index is one the run will count.
  CountAhead(PageCountSource& counter, const FileTable& table, const std::vector<RowKey>& order,
             std::function<bool(int row)> eligible);
  ~CountAhead();
  CountAhead(const CountAhead&) = delete;
  CountAhead& operator=(const CountAhead&) = delete;

  // The count for the row with this key (at `position` in the order): the one started
  // ahead of time when its path still matches, else one started now. Then tops up the
  // rows after it.
  PendingCount Take(RowKey key, const std::string& path, size_t position);
  // Drops the counts started for rows that are gone from the table.
  void ForgetGoneRows();
  // Forgets every count started for rows the run did not reach.
  void AbandonAll();

 private:
  void TopUp(size_t from);
  // Tells the counter of the rows after those begun, so that it can get ready for them.
  void Foresee();

  struct Started {
    std::string path;
    PendingCount count;
  };

  PageCountSource& counter_;
  const FileTable& table_;
  const std::vector<RowKey>& order_;
  std::function<bool(int)> eligible_;
  const size_t limit_;
  size_t cursor_ = 0;
  size_t foreseen_ = 0;  // rows from cursor_ up to here were foreseen
  std::unordered_map<RowKey, Started> started_;
};

}  // namespace quorvel
