// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/CachedCounter.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "support/PageFactsCodec.h"

namespace quorvel {

namespace {

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return buffer.data();
}

std::string OutcomeText(const CountOutcome& outcome) {
  return outcome.IsCounted() ? std::to_string(outcome.pages) + " pages"
                             : std::string(OutcomeReason(outcome.kind));
}

}  // namespace

CachedCounter::CachedCounter(PageCountSource& inner, CachedCounterOptions options)
    : inner_(inner), options_(std::move(options)), cwd_(CurrentFolder()) {
  // Another sample each time: a fixed one would re-check the same files run after run and
  // never reach the rest.
  if (options_.verifyEvery > 1) {
    verifyOffset_ = static_cast<std::int64_t>(std::random_device{}() %
                                              static_cast<unsigned>(options_.verifyEvery));
  }
}

CachedCounter::~CachedCounter() {
  for (auto& [ticket, entry] : entries_) {
    if (entry.inner) inner_.Abandon(*entry.inner);
  }
  if (cache_) cache_->Flush();
}

std::string CachedCounter::KeyOf(const std::string& path) const {
  // Relative names of different runs must not meet under one key; the program never
  // changes its folder, so the folder at start makes them whole.
  if (path.empty() || path[0] == '/' || cwd_.empty()) return path;
  return cwd_ + "/" + path;
}

CountCache* CachedCounter::UsableCache() {
  if (options_.cacheFile.empty()) return nullptr;
  if (options_.enabled && !options_.enabled()) return nullptr;
  if (!cache_ && !openTried_) {
    openTried_ = true;
    std::string problem;
    cache_ = CountCache::Open(options_.cacheFile, problem, options_.engine, options_.owner);
    if (!cache_ && options_.say) {
      options_.say("The count cache " + options_.cacheFile + " cannot be used (" + problem +
                   "); files are counted without it.");
    }
    if (cache_ && cache_->Rebuilt() && options_.say) {
      options_.say("The count cache " + options_.cacheFile + " was damaged: it was moved to " +
                   options_.cacheFile + ".corrupt and made anew.");
    }
  }
  return cache_.get();
}

void CachedCounter::CheckCache() {
  if (!cache_ || !cache_->Failed()) return;
  if (options_.say) {
    options_.say("The count cache " + options_.cacheFile + " stopped working (" +
                 cache_->Problem() + "); files are counted without it.");
  }
  cache_.reset();
}

PendingCount CachedCounter::Begin(const std::string& path) {
  Entry entry;
  CountCache* cache = path.empty() ? nullptr : UsableCache();
  std::optional<FileStamp> stamp = cache != nullptr ? StampOfFile(path) : std::nullopt;
  bool countNow = true;
  if (stamp) {
    entry.key = KeyOf(path);
    ++lookups_;
    entry.wanted = wanted_;
    std::optional<RememberedCount> found = cache->Find(entry.key, *stamp, wanted_);
    CheckCache();
    // Facts that no longer decode are a miss: the file is counted again, never served
    // without the facts its run asked for.
    std::optional<PageFacts> facts;
    if (found && found->facts) {
      facts = DecodePageFacts(*found->facts);
      if (!facts) found.reset();
    }
    if (found) {
      ++hits_;
      entry.remembered = found->outcome;
      if (facts) entry.remembered->facts = std::make_shared<const PageFacts>(std::move(*facts));
      countNow =
          options_.verifyEvery > 0 && (hits_ - 1 + verifyOffset_) % options_.verifyEvery == 0;
    }
    // Changed within the racy window, the file may change again within the same tick of a
    // coarse file-system clock without its times showing it: counted now, remembered only
    // once it has been still for a while.
    if (WallClockNs() - std::max(stamp->mtimeNs, stamp->ctimeNs) < options_.racyWindowNs) {
      stamp.reset();
    }
  }
  if (countNow) {
    entry.stamp = stamp;
    entry.inner = inner_.Begin(path);
  }
  PendingCount count;
  count.ticket = nextTicket_++;
  count.remembered = !entry.inner.has_value();
  entries_.emplace(count.ticket, std::move(entry));
  return count;
}

bool CachedCounter::IsDone(const PendingCount& count) const {
  const auto it = entries_.find(count.ticket);
  if (it == entries_.end()) return true;
  return !it->second.inner || inner_.IsDone(*it->second.inner);
}

CountOutcome CachedCounter::Take(const PendingCount& count) {
  const auto it = entries_.find(count.ticket);
  if (it == entries_.end()) return CountOutcome::Of(OutcomeKind::kStopped);
  Entry entry = std::move(it->second);
  entries_.erase(it);
  if (!entry.inner) return *entry.remembered;
  const CountOutcome fresh = inner_.Take(*entry.inner);
  if (entry.remembered) {
    ++verified_;
    if (!(fresh == *entry.remembered) && IsRememberable(fresh.kind)) {
      ++disagreed_;
      if (options_.say) {
        options_.say("The remembered count of " + entry.key + " was " +
                     OutcomeText(*entry.remembered) + "; counted again it is " +
                     OutcomeText(fresh) + ".");
      }
    }
  }
  // Kept under the stamp taken before the count: a file that changed while it was counted
  // has another stamp by then, so the answer is never served for the file as it is now.
  if (entry.stamp && cache_ && IsRememberable(fresh.kind)) {
    std::optional<std::string> facts;
    if (fresh.facts) facts = EncodePageFacts(*fresh.facts);
    cache_->Store(entry.key, *entry.stamp, entry.wanted, fresh, facts);
    CheckCache();
  }
  return fresh;
}

void CachedCounter::Abandon(const PendingCount& count) {
  const auto it = entries_.find(count.ticket);
  if (it == entries_.end()) return;
  if (it->second.inner) inner_.Abandon(*it->second.inner);
  entries_.erase(it);
}

void CachedCounter::AddWakeup(JobWakeup& wakeup) const { inner_.AddWakeup(wakeup); }

void CachedCounter::DropAbandonedWork() {
  inner_.DropAbandonedWork();
  if (cache_) {
    if (lookups_ > 0) cache_->RecordRun(lookups_, hits_);
    cache_->Flush();
    CheckCache();
  }
  lookups_ = 0;
  hits_ = 0;
  // A cache that could not be used is tried again at the next run.
  if (!cache_) openTried_ = false;
}

std::string CachedCounter::Forget() {
  if (options_.cacheFile.empty()) return {};
  std::string problem;
  if (!cache_)
    cache_ = CountCache::Open(options_.cacheFile, problem, options_.engine, options_.owner);
  if (!cache_) return problem;
  if (!cache_->Clear()) {
    problem = cache_->Problem();
    cache_.reset();
  }
  return problem;
}

}  // namespace quorvel
