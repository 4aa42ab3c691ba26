// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/CachedCounter.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <new>
#include <random>
#include <system_error>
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
  if (opening_.joinable()) opening_.join();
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
  entry.matched.reset();
  entry.key.clear();  // its buffer is kept for the next miss
  entry.looked = false;
  entry.store = false;
  entry.begunNs = 0;
  entry.wanted = 0;
  spare_.push_back(std::move(node));
}

void CachedCounter::OpenAhead() {
  if (options_.cacheFile.empty() || openTried_ || opening_.joinable()) return;
  if (options_.enabled && !options_.enabled()) return;
  try {
    opening_ = std::thread([this] {
      try {
        opened_ = CountCache::Open(options_.cacheFile, openProblem_, options_.engine,
                                   options_.owner, options_.stop);
      } catch (const std::bad_alloc&) {
        opened_.reset();
        openProblem_ = "there was not enough memory to open it";
      } catch (const std::exception& e) {
        opened_.reset();
        openProblem_ = std::string("it could not be opened: ") + e.what();
      }
    });
  } catch (const std::system_error&) {
    // Opened when first asked, as without this.
  }
}

void CachedCounter::FinishOpening() {
  if (opening_.joinable()) opening_.join();
}

CountCache* CachedCounter::UsableCache() {
  if (options_.cacheFile.empty()) return nullptr;
  if (options_.enabled && !options_.enabled()) return nullptr;
  if (!cache_ && !openTried_) {
    openTried_ = true;
    std::string problem;
    if (opening_.joinable()) {
      opening_.join();
      cache_ = std::move(opened_);
      problem = openProblem_;
    } else {
      cache_ = CountCache::Open(options_.cacheFile, problem, options_.engine, options_.owner,
                                options_.stop);
    }
    // A stop that cut the wait for a locked cache short is no fault of the cache's.
    if (!cache_ && options_.say && !(options_.stop && options_.stop())) {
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

bool CachedCounter::Foreseeing() {
  CountCache* cache = UsableCache();
  const bool empty = cache == nullptr || cache->Empty();
  CheckCache();
  return !empty;
}

bool CachedCounter::Foresee(const std::string& path) {
  return !path.empty() && Foreseeing() && stamps_.Foresee(path);
}

PendingCount CachedCounter::Begin(const std::string& path) {
  CountCache* cache = path.empty() ? nullptr : UsableCache();
  const std::string& key = cache != nullptr ? KeyOf(path, keyBuffer_) : path;
  std::optional<CountOutcome> remembered;
  std::optional<FileStamp> matched;
  bool countNow = true;
  const bool looked = cache != nullptr;
  if (looked) {
    // Only a file the cache holds an answer for needs its stamp read to tell whether the
    // answer still holds; a file new to the cache (every file of a first run) costs no
    // statx here: its answer is stored under the stamp the worker takes as it opens it.
    std::optional<CountCache::Stored> stored = cache->FindByPath(key, wanted_);
    CheckCache();
    std::optional<FileStamp> stamp;
    if (stored) {
      stamp = stamps_.Stamp(path);
    } else {
      // Passed over all the same, or a long run of new files would fill the read-ahead
      // and leave the files after them, the cache's, without it.
      stamps_.Skip(path);
    }
    bool hit = stamp && stored->stamp == *stamp;
    // Facts that no longer decode are a miss: the file is counted again, never served
    // without the facts its run asked for.
    std::optional<PageFacts> facts;
    if (hit && stored->answer.facts) {
      facts = DecodePageFacts(*stored->answer.facts);
      hit = facts.has_value();
    }
    if (hit) {
      ++matches_;
      matched = stamp;
      remembered = std::move(stored->answer.outcome);
      if (facts) remembered->facts = std::make_shared<const PageFacts>(std::move(*facts));
      countNow =
          options_.verifyEvery > 0 && (matches_ - 1 + verifyOffset_) % options_.verifyEvery == 0;
    }
  }
  PendingCount count;
  count.ticket = nextTicket_++;
  Entry& entry = AddEntry(count.ticket);
  entry.remembered = std::move(remembered);
  entry.looked = looked;
  if (countNow) {
    // The key is kept only for what a fresh count needs: its store and a disagreement's line.
    // A cache switched off (the window's check box) or failed meanwhile takes nothing.
    if (looked && cache_ != nullptr) {
      entry.key.assign(key);
      entry.store = true;
      entry.begunNs = WallClockNs();
      entry.matched = matched;
    }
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
  // The figures count the files whose answers were taken: a folder named on the command
  // line, begun early and given up, is no file looked up.
  if (entry.looked && entry.remembered) {
    ++lookups_;
    ++hits_;
  }
  if (!entry.inner) {
    CountOutcome hit = std::move(*entry.remembered);
    ReleaseEntry(it);
    return hit;
  }
  CountOutcome fresh = inner_.Take(*entry.inner);
  // A file that could not be opened (a socket, a file gone) was never a file to look up;
  // a time-out or a crash was, though it brings no stamp.
  if (entry.looked && !entry.remembered && (fresh.stamp || fresh.kind != OutcomeKind::kReadError)) {
    ++lookups_;
  }
  // Pages left undecided are mostly pages the colour check ran out of time for: like a
  // time-out, a property of the machine and the time limit, not of the file.
  const bool undecided = fresh.facts != nullptr && !fresh.facts->unknownPages.empty();
  if (entry.remembered) {
    ++verified_;
    // A file that changed after its stamp was matched is not the file the answer was
    // remembered for: no disagreement.
    const bool sameFile = fresh.stamp && entry.matched && *fresh.stamp == *entry.matched;
    if (!(fresh == *entry.remembered) && IsRememberable(fresh.kind) && !undecided && sameFile) {
      ++disagreed_;
      if (options_.say) {
        options_.say("The remembered count of " + entry.key + " was " +
                     OutcomeText(*entry.remembered) + "; counted again it is " +
                     OutcomeText(fresh) + ".");
      }
    }
  }
  // Kept under the stamp the worker took on its open, before it read a byte: a file that
  // changed while it was counted has another stamp by then, so the answer is never served
  // for the file as it is now. Changed within the racy window before the count began, the
  // file may change again within the same tick of a coarse file-system clock without its
  // times showing it: counted, and remembered only once it has been still for a while.
  if (entry.store && cache_ && fresh.stamp && IsRememberable(fresh.kind) && !undecided &&
      entry.begunNs - std::max(fresh.stamp->mtimeNs, fresh.stamp->ctimeNs) >=
          options_.racyWindowNs) {
    std::optional<std::string> facts;
    if (fresh.facts) facts = EncodePageFacts(*fresh.facts);
    cache_->Store(entry.key, *fresh.stamp, entry.wanted, fresh, facts);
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
  matches_ = 0;
  // A cache that could not be used is tried again at the next run.
  if (!cache_) openTried_ = false;
}

std::string CachedCounter::Forget() {
  if (options_.cacheFile.empty()) return {};
  FinishOpening();
  if (!cache_) cache_ = std::move(opened_);
  std::string problem;
  if (!cache_)
    cache_ = CountCache::Open(options_.cacheFile, problem, options_.engine, options_.owner,
                              options_.stop);
  if (!cache_) return problem;
  if (!cache_->Clear()) {
    problem = cache_->Problem();
    cache_.reset();
  }
  return problem;
}

}  // namespace quorvel
