// SPDX-License-Identifier: GPL-3.0-or-later
// Counting one file: the worker pool tests the "%PDF" signature and runs the parser.
// Results are the page count or one of the PC_* codes.
#pragma once

#include <cstdint>
#include <string>

#include "count/Outcome.h"
#include "count/WorkerPool.h"
#include "support/PageFacts.h"
#include "platform/Job.h"

namespace quorvel {

// A count under way: either settled at once (an empty path, a remembered count), or
// waiting in the pool.
struct PendingCount {
  long early = 0;  // PC_READ_ERROR or PC_NOT_PDF; 0 = handed to the pool
  std::uint64_t ticket = 0;
  bool remembered = false;  // answered from the count cache: no parser, no Processing window
  bool NeedsParser() const { return early == 0 && !remembered; }
};

// Where counts come from: the real counter below, or a scripted one in tests.
class PageCountSource {
 public:
  virtual ~PageCountSource() = default;
  // Which page facts the outcomes of counts begun from now on should carry (sizes,
  // colour). A source that cannot read them (a scripted one) returns outcomes without.
  virtual void SetFactsWanted(FactsWanted /*wanted*/) {}
  // Whether Foresee is of any use now: a caller need not look for the paths otherwise.
  virtual bool Foreseeing() { return false; }
  // `path` will be begun soon, after the paths foreseen before it: a source may get ready
  // for it (the count cache reads its stamp ahead). False when it takes no more for now.
  virtual bool Foresee(const std::string& /*path*/) { return false; }
  // Starts counting a file; it may be settled at once.
  virtual PendingCount Begin(const std::string& path) = 0;
  virtual bool IsDone(const PendingCount& count) const = 0;
  // The outcome of a finished count; forgets it.
  virtual CountOutcome Take(const PendingCount& count) = 0;
  virtual void Abandon(const PendingCount& count) = 0;
  // Moves work along for at most `ms`; returns early once a count finished. 0 takes
  // what is there without waiting.
  virtual void Wait(int ms) = 0;
  // What to wait on before Wait(0) is worth calling again (for a caller with an event
  // loop of its own). By default: call again at once.
  virtual void AddWakeup(JobWakeup& wakeup) const { wakeup.timeoutMs = 0; }
  // Counts abandoned while under way stop costing time at once.
  virtual void DropAbandonedWork() {}
  // The same in the middle of a run that goes on: a count abandoned while it is under
  // way is given up now (a file whose row is gone may never end by itself).
  virtual void GiveUpAbandoned() {}
  // How many files are counted at the same time.
  virtual int Parallelism() const = 0;
  // Why the parser is unavailable (worker path and reason), for the one message that
  // stops a run; asked only after a kParserUnavailable outcome.
  virtual std::string UnavailableReason() const { return {}; }
};

class PageCounter final : public PageCountSource {
 public:
  explicit PageCounter(WorkerPool& pool) : pool_(pool) {}

  void SetFactsWanted(FactsWanted wanted) override { wanted_ = wanted; }
  PendingCount Begin(const std::string& path) override;
  bool IsDone(const PendingCount& count) const override;
  CountOutcome Take(const PendingCount& count) override;
  void Abandon(const PendingCount& count) override;
  void Wait(int ms) override { pool_.WaitForProgress(ms); }
  void AddWakeup(JobWakeup& wakeup) const override {
    pool_.WakeupSources(wakeup.readable, wakeup.writable, wakeup.timeoutMs);
  }
  void DropAbandonedWork() override { pool_.DropAbandonedWork(); }
  void GiveUpAbandoned() override { pool_.GiveUpAbandoned(); }
  int Parallelism() const override { return pool_.Capacity(); }
  std::string UnavailableReason() const override { return pool_.UnavailableReason(); }

  // Counts one file and waits for it (no window to keep alive).
  CountOutcome CountPages(const std::string& path);

 private:
  WorkerPool& pool_;
  FactsWanted wanted_ = 0;
};

}  // namespace quorvel
