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

const std::string& CachedCounter::KeyOf(const std::string& path, std::string& buffer) const {
  // Relative names of different runs must not meet under one key; the program never
  // changes its folder, so the folder at start makes them whole.
  if (path.empty() || path[0] == '/' || cwd_.empty()) return path;
  buffer.assign(cwd_).append(1, '/').append(path);
  return buffer;
}

CachedCounter::Entry& CachedCounter::AddEntry(std::uint64_t ticket) {
  if (spare_.empty()) return entries_.try_emplace(ticket).first->second;
  Entries::node_type node = std::move(spare_.back());
  spare_.pop_back();
  node.key() = ticket;
  return entries_.insert(std::move(node)).position->second;
}

void CachedCounter::ReleaseEntry(Entries::iterator it) {
  // More spares than this are never in flight at once: the counter ahead keeps a few
  // hundred files begun.
  constexpr std::size_t kMostSpares = 4096;
  Entries::node_type node = entries_.extract(it);
  if (spare_.size() >= kMostSpares) return;
  Entry& entry = node.mapped();
  entry.inner.reset();
  entry.remembered.reset();  // and the page facts it may hold
  entry.key.clear();         // its buffer is kept for the next miss
  entry.stamp.reset();
  entry.wanted = 0;
  spare_.push_back(std::move(node));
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

bool CachedCounter::Foresee(const std::string& path) {
  return !path.empty() && UsableCache() != nullptr && stamps_.Foresee(path);
}

PendingCount CachedCounter::Begin(const std::string& path) {
  CountCache* cache = path.empty() ? nullptr : UsableCache();
  std::optional<FileStamp> stamp = cache != nullptr ? stamps_.Stamp(path) : std::nullopt;
  const std::string& key = stamp ? KeyOf(path, keyBuffer_) : path;
  std::optional<CountOutcome> remembered;
  bool countNow = true;
  if (stamp) {
    ++lookups_;
    std::optional<RememberedCount> found = cache->Find(key, *stamp, wanted_);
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
      remembered = found->outcome;
      if (facts) remembered->facts = std::make_shared<const PageFacts>(std::move(*facts));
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
  PendingCount count;
  count.ticket = nextTicket_++;
  Entry& entry = AddEntry(count.ticket);
  entry.remembered = std::move(remembered);
  if (countNow) {
    // The key is kept only for what a fresh count needs: its store and a disagreement's line.
    if (entry.remembered || stamp) entry.key.assign(key);
    entry.stamp = stamp;
    entry.wanted = wanted_;
    entry.inner = inner_.Begin(path);
  }
  count.remembered = !entry.inner.has_value();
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
  Entry& entry = it->second;
  if (!entry.inner) {
    CountOutcome hit = std::move(*entry.remembered);
    ReleaseEntry(it);
    return hit;
  }
  CountOutcome fresh = inner_.Take(*entry.inner);
  // Pages left undecided are mostly pages the colour check ran out of time for: like a
  // time-out, a property of the machine and the time limit, not of the file.
  const bool undecided = fresh.facts != nullptr && !fresh.facts->unknownPages.empty();
  if (entry.remembered) {
    ++verified_;
    if (!(fresh == *entry.remembered) && IsRememberable(fresh.kind) && !undecided) {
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
  if (entry.stamp && cache_ && IsRememberable(fresh.kind) && !undecided) {
    std::optional<std::string> facts;
    if (fresh.facts) facts = EncodePageFacts(*fresh.facts);
    cache_->Store(entry.key, *entry.stamp, entry.wanted, fresh, facts);
    CheckCache();
  }
  ReleaseEntry(it);
  return fresh;
}

void CachedCounter::Abandon(const PendingCount& count) {
  const auto it = entries_.find(count.ticket);
  if (it == entries_.end()) return;
  if (it->second.inner) inner_.Abandon(*it->second.inner);
  ReleaseEntry(it);
}

void CachedCounter::AddWakeup(JobWakeup& wakeup) const { inner_.AddWakeup(wakeup); }

void CachedCounter::DropAbandonedWork() {
  stamps_.Clear();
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
