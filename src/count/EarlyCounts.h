// SPDX-License-Identifier: GPL-3.0-or-later
// Counts started before their rows exist. The command line knows its files before it
// has made their rows (an open and a statx each, one file after another): handing the
// files to the workers first lets them count while the rows are made, instead of
// waiting for the gathering to end. A count begun later for the same path takes the
// early one; early counts nobody took are abandoned when the run ends.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "count/PageCounter.h"

namespace quorvel {

class EarlyCounts final : public PageCountSource {
 public:
  // At most `limit` early counts wait at once, so that memory stays flat however many
  // files are named.
  EarlyCounts(PageCountSource& inner, std::size_t limit);
  ~EarlyCounts() override;
  EarlyCounts(const EarlyCounts&) = delete;
  EarlyCounts& operator=(const EarlyCounts&) = delete;

  // Starts counting `path` now; false (nothing started) once `limit` counts wait.
  bool Start(const std::string& path);
  std::size_t Waiting() const { return waiting_; }
  // Forgets every early count not taken yet.
  void AbandonUntaken();

  void SetFactsWanted(FactsWanted wanted) override;
  // The early count of `path` when there is one (the oldest), else a new one.
  bool Foreseeing() override { return inner_.Foreseeing(); }
  bool Foresee(const std::string& path) override;
  PendingCount Begin(const std::string& path) override;
  bool IsDone(const PendingCount& count) const override { return inner_.IsDone(count); }
  CountOutcome Take(const PendingCount& count) override { return inner_.Take(count); }
  void Abandon(const PendingCount& count) override { inner_.Abandon(count); }
  void Wait(int ms) override { inner_.Wait(ms); }
  void AddWakeup(JobWakeup& wakeup) const override { inner_.AddWakeup(wakeup); }
  // A run ended: the early counts it did not take are of no use to anyone.
  void DropAbandonedWork() override;
  void GiveUpAbandoned() override { inner_.GiveUpAbandoned(); }
  int Parallelism() const override { return inner_.Parallelism(); }
  std::string UnavailableReason() const override { return inner_.UnavailableReason(); }

 private:
  PageCountSource& inner_;
  const std::size_t limit_;
  FactsWanted wanted_ = 0;
  // Counts of one path are alike: which of them a row takes does not matter.
  std::unordered_multimap<std::string, PendingCount> early_;
  std::size_t waiting_ = 0;
};

}  // namespace quorvel
