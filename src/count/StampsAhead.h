// SPDX-License-Identifier: GPL-3.0-or-later
// The stamps of the files a run will look up next, read on a thread of their own. A run
// answered from the count cache spends half its time in statx, walking long paths one
// file after another; read ahead, those walks overlap the look-ups and the table's
// updates on the other core. A stamp is only ever a help: one not read yet, read too long
// ago or never foreseen is read when it is asked for, as it would have been without this.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "count/CountCache.h"

namespace quorvel {

class StampsAhead {
 public:
  // A stamp read more than `maxAgeNs` before it is asked for is read again.
  explicit StampsAhead(std::int64_t maxAgeNs = 500'000'000);
  ~StampsAhead();
  StampsAhead(const StampsAhead&) = delete;
  StampsAhead& operator=(const StampsAhead&) = delete;

  // `path` will be asked for soon, after the paths foreseen before it. False when enough
  // are foreseen already.
  bool Foresee(const std::string& path);
  // The stamp of `path` as it is now, or as read ahead a moment ago. Paths foreseen
  // before it and not asked for are forgotten.
  std::optional<FileStamp> Stamp(const std::string& path);
  // Forgets every path foreseen.
  void Clear();

  // Stamps asked for that had been read ahead (for tests and benchmarks).
  std::int64_t ReadAhead() const;
  // Waits until every path foreseen and not asked for has been read (for tests).
  void WaitUntilRead();

 private:
  enum class State { kQueued, kReading, kRead, kTaken };
  struct Slot {
    std::string path;
    std::optional<FileStamp> stamp;
    std::uint64_t seq = 0;
    std::int64_t readAtNs = 0;
    State state = State::kTaken;
  };

  void Run();
  Slot& At(std::uint64_t seq) { return slots_[seq % slots_.size()]; }

  const std::int64_t maxAgeNs_;
  mutable std::mutex mutex_;
  std::condition_variable work_;  // the reader waits here for paths
  std::condition_variable read_;  // an ask waits here for the path the reader is on
  std::vector<Slot> slots_;
  // Sequence numbers: [head_, tail_) are foreseen and not asked for; the reader is at next_.
  std::uint64_t head_ = 0;
  std::uint64_t tail_ = 0;
  std::uint64_t next_ = 0;
  bool stop_ = false;
  bool readerWaiting_ = false;
  std::int64_t readAhead_ = 0;
  std::thread thread_;  // started at the first Foresee
};

}  // namespace quorvel
