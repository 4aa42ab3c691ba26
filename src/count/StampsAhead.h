// SPDX-License-Identifier: GPL-3.0-or-later
// The stamps of the files a run will look up next, read on a thread of their own. A run
// answered from the count cache spends half its time in statx, walking long paths one
// file after another; read ahead, those walks overlap the look-ups and the table's
// updates on the other core. A stamp is only ever a help: one not read yet, read too long
// ago or never foreseen is read when it is asked for, as it would have been without this.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "count/CountCache.h"

namespace quorvel {

class StampsAhead {
 public:
  using Reader = std::function<std::optional<FileStamp>(const std::string& path)>;

  // A stamp whose reading began more than `maxAgeNs` before it is asked for is read again.
  // `read` reads one stamp (StampOfFile; tests slow it down).
  explicit StampsAhead(std::int64_t maxAgeNs = 500'000'000, Reader read = StampOfFile);
  // Waits a moment for the reader to end; one held in a hung statx is left to end alone.
  ~StampsAhead();
  StampsAhead(const StampsAhead&) = delete;
  StampsAhead& operator=(const StampsAhead&) = delete;

  // How many paths may be foreseen and not asked for at once.
  static std::size_t Capacity();

  // `path` will be asked for soon, after the paths foreseen before it. False when enough
  // are foreseen already, or no reader thread can be had.
  bool Foresee(const std::string& path);
  // The stamp of `path` as it is now, or as read ahead a moment ago. Paths foreseen
  // before it and not asked for are forgotten.
  std::optional<FileStamp> Stamp(const std::string& path);
  // `path` will not be asked for after all (the cache holds nothing for it): it and the
  // paths foreseen before it are forgotten, as Stamp would, without a read.
  void Skip(const std::string& path);
  // Forgets every path foreseen.
  void Clear();

  // Stamps asked for that had been read ahead (for tests and benchmarks).
  std::int64_t ReadAhead() const;
  // Waits until every path foreseen and not asked for has been read (for tests).
  void WaitUntilRead();

 private:
  // What the reader thread shares with the asking one; the reader keeps it alive, so that
  // it can be left behind in a statx that never returns.
  struct Shared;
  std::shared_ptr<Shared> shared_;
  bool started_ = false;
  bool noThread_ = false;  // one could not be made: stamps are read when asked for
};

}  // namespace quorvel
