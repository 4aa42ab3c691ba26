// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the parser busy during a counting run: the files of the next rows the run will
// take are handed to the counter ahead of their turn, so all workers count at once
// while the run still writes its results row by row.
#pragma once

#include <string>
#include <unordered_map>

#include "count/PageCounter.h"
#include "table/FileTable.h"

namespace quorvel {

class CountAhead {
 public:
  CountAhead(PageCountSource& counter, const FileTable& table, bool recountAll);
  ~CountAhead();
  CountAhead(const CountAhead&) = delete;
  CountAhead& operator=(const CountAhead&) = delete;

  // The count for the row with this key at `row`: the one started ahead of time when
  // its path still matches, else one started now. Then tops up the rows after it.
  PendingCount Take(RowKey key, const std::string& path, int row);
  // Forgets every count started for rows the run did not reach.
  void AbandonAll();

 private:
  bool Eligible(int row) const;
  void TopUp(int fromRow);

  struct Started {
    std::string path;
    PendingCount count;
  };

  PageCountSource& counter_;
  const FileTable& table_;
  const bool recountAll_;
  const size_t limit_;
  int cursor_ = 0;
  std::unordered_map<RowKey, Started> started_;
};

}  // namespace quorvel
