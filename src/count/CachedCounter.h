// SPDX-License-Identifier: GPL-3.0-or-later
// A PageCountSource that asks the count cache before the parser: a file unchanged since
// its last count is settled at once, every other one goes to the counter beneath and its
// final answer is remembered. A cache that fails is left out, said once, never fatal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "count/CountCache.h"
#include "count/PageCounter.h"
#include "count/StampsAhead.h"

namespace quorvel {

struct CachedCounterOptions {
  std::string cacheFile;  // opened at the first look-up of a run, or ahead (OpenAhead)
  CacheFileOwner owner = CacheFileOwner::kProgram;
  std::string engine;  // CountEngineIdentity(worker), computed once by the program
  // Re-count one remembered answer in this many (0: none) and tell any disagreement.
  int verifyEvery = 0;
  // Whether the cache is used for the files begun from now on (the window's check box).
  std::function<bool()> enabled;
  // Files whose times (as the worker read them) are younger than this when their count
  // begins are not remembered.
  std::int64_t racyWindowNs = 2'000'000'000;
  // Told once per run why the cache was left out, and of any disagreement found.
  std::function<void(const std::string&)> say;
  // A stop (a signal on the command line), heard while a locked cache is waited for; may
  // be asked on the thread that opens the cache. May be empty.
  std::function<bool()> stop;
};

class CachedCounter final : public PageCountSource {
 public:
  CachedCounter(PageCountSource& inner, CachedCounterOptions options);
  ~CachedCounter() override;
  CachedCounter(const CachedCounter&) = delete;
  CachedCounter& operator=(const CachedCounter&) = delete;

  void SetFactsWanted(FactsWanted wanted) override {
    wanted_ = wanted;
    inner_.SetFactsWanted(wanted);
  }
  // Stamps are read ahead only for a cache with answers in it: a look-up in an empty one
  // needs none.
  bool Foreseeing() override;
  bool Foresee(const std::string& path) override;
  PendingCount Begin(const std::string& path) override;
  bool IsDone(const PendingCount& count) const override;
  CountOutcome Take(const PendingCount& count) override;
  void Abandon(const PendingCount& count) override;
  void Wait(int ms) override { inner_.Wait(ms); }
  void AddWakeup(JobWakeup& wakeup) const override;
  // Called when a run ends: what the run stored is written and its figures kept.
  void DropAbandonedWork() override;
  void GiveUpAbandoned() override { inner_.GiveUpAbandoned(); }
  int Parallelism() const override { return inner_.Parallelism(); }
  std::string UnavailableReason() const override { return inner_.UnavailableReason(); }

  // The figures of the current run so far: files whose answers were taken, and of those
  // the ones answered from the cache.
  std::int64_t Lookups() const { return lookups_; }
  std::int64_t Hits() const { return hits_; }
  // Remembered answers re-counted (--verify-cache) and how many disagreed, in all runs.
  std::int64_t Verified() const { return verified_; }
  std::int64_t Disagreed() const { return disagreed_; }

  // Begins opening the cache on a thread of its own, while the caller makes its rows: a new
  // cache's open waits on the disk a few times. The first look-up takes it over.
  void OpenAhead();
  // Waits until an open begun ahead has ended: before anything else opens the same file.
  void FinishOpening();

  // Forgets every remembered count; "" or the reason it failed.
  std::string Forget();

  // Stamps that had been read ahead when asked for, in all runs; waits until every file
  // foreseen has its stamp read (for tests).
  std::int64_t StampsReadAhead() const { return stamps_.ReadAhead(); }
  void WaitForStamps() { stamps_.WaitUntilRead(); }

 private:
  struct Entry {
    std::optional<PendingCount> inner;       // counted beneath
    std::optional<CountOutcome> remembered;  // the cache's answer
    std::optional<FileStamp> matched;        // the stamp the answer was remembered for
    std::string key;                         // the absolute path
    bool looked = false;                     // the cache was asked
    bool store = false;                      // a fresh answer may be remembered
    std::int64_t begunNs = 0;                // when the count was begun (the racy rule)
    FactsWanted wanted = 0;                  // an answer is remembered for these facts
  };

  using Entries = std::unordered_map<std::uint64_t, Entry>;

  CountCache* UsableCache();
  void CheckCache();
  // The path as the cache knows it: itself when absolute, else made whole in `buffer`.
  const std::string& KeyOf(const std::string& path, std::string& buffer) const;
  // A settled file's entry goes back to `spare_`, so that a run of hits allocates nothing
  // per file once it is under way.
  Entry& AddEntry(std::uint64_t ticket);
  void ReleaseEntry(Entries::iterator it);

  PageCountSource& inner_;
  CachedCounterOptions options_;
  std::string cwd_;
  std::unique_ptr<CountCache> cache_;
  bool openTried_ = false;
  std::thread opening_;  // OpenAhead's, until the first look-up
  std::unique_ptr<CountCache> opened_;
  std::string openProblem_;
  FactsWanted wanted_ = 0;
  std::int64_t verifyOffset_ = 0;  // which hits of every verifyEvery are counted again
  Entries entries_;
  std::vector<Entries::node_type> spare_;
  std::string keyBuffer_;
  StampsAhead stamps_;
  std::uint64_t nextTicket_ = 1;
  std::int64_t lookups_ = 0;
  std::int64_t hits_ = 0;
  std::int64_t matches_ = 0;  // answers found this run, taken or not (the verify sample)
  std::int64_t verified_ = 0;
  std::int64_t disagreed_ = 0;
};

}  // namespace quorvel
