// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/StampsAhead.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

namespace quorvel {

namespace {

// More than a run begins ahead of the row in hand on most machines; a stamp read that far
// ahead is still fresh when asked for in a run answered from the cache.
constexpr std::size_t kSlots = 2048;
// How long an ask waits for the path the reader is on before reading it itself: a path
// on a hung network mount must not hold the window.
constexpr auto kLongestWait = std::chrono::milliseconds(2);
// How long the end of a run's counter waits for the reader to end.
constexpr auto kLongestEnd = std::chrono::milliseconds(500);
// A reader woken for every path would cost a wakeup per file: it is woken once a few
// paths wait, and takes them all.
constexpr std::uint64_t kWakeAfter = 16;
// Paths taken by the reader at once and handed back at once: a lock taken twice per file
// met the asking thread's often enough to cost a wakeup each time.
constexpr std::size_t kBatch = 8;

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

enum class State { kQueued, kReading, kRead, kTaken };

struct Slot {
  std::string path;
  std::optional<FileStamp> stamp;
  std::uint64_t seq = 0;
  std::int64_t readAtNs = 0;  // when its reading began
  State state = State::kTaken;
};

}  // namespace

struct StampsAhead::Shared {
  Shared(std::int64_t maxAge, Reader reader)
      : maxAgeNs(maxAge), read(std::move(reader)), slots(kSlots) {}
  Slot& At(std::uint64_t seq) { return slots[seq % slots.size()]; }
  // The slot of `path`, and the paths foreseen before it, are passed: null when it was
  // not foreseen (or passed already). Under the lock.
  Slot* Pass(const std::string& path) {
    std::uint64_t seq = head;
    // Nearly always the first one: asks come in the order the paths were foreseen, less
    // the rows a run passed over.
    while (seq < tail && At(seq).path != path) ++seq;
    if (seq == tail) return nullptr;
    head = seq + 1;
    return &At(seq);
  }
  void Run();
  void RunBatches(std::unique_lock<std::mutex>& lock);

  const std::int64_t maxAgeNs;
  const Reader read;
  std::mutex mutex;
  std::condition_variable work;  // the reader waits here for paths
  std::condition_variable done;  // asks wait here for stamps; the end for the reader
  std::vector<Slot> slots;
  // Sequence numbers: [head, tail) are foreseen and not asked for; the reader is at next.
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::uint64_t next = 0;
  bool stop = false;
  bool ended = false;
  bool readerWaiting = false;
  bool askerCaughtUp = false;  // an ask found its path not read yet
  std::int64_t readAhead = 0;
};

StampsAhead::StampsAhead(std::int64_t maxAgeNs, Reader read)
    : shared_(std::make_shared<Shared>(maxAgeNs, std::move(read))) {}

StampsAhead::~StampsAhead() {
  if (!started_) return;
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.stop = true;
  s.work.notify_all();
  // The thread is detached: it ends on its own, holding what it shares.
  s.done.wait_for(lock, kLongestEnd, [&s] { return s.ended; });
}

std::size_t StampsAhead::Capacity() { return kSlots; }

bool StampsAhead::Foresee(const std::string& path) {
  if (noThread_) return false;
  Shared& s = *shared_;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.tail - s.head >= s.slots.size()) return false;
    Slot& slot = s.At(s.tail);
    slot.path.assign(path);
    slot.stamp.reset();
    slot.seq = s.tail;
    slot.state = State::kQueued;
    ++s.tail;
    wake = s.readerWaiting && s.tail - std::max(s.next, s.head) >= kWakeAfter;
    if (wake) s.readerWaiting = false;  // one wakeup is enough
  }
  if (!started_) {
    try {
      std::thread([shared = shared_] { shared->Run(); }).detach();
      started_ = true;
    } catch (const std::system_error&) {
      // No thread to be had (a process limit): every stamp is read when asked for.
      noThread_ = true;
      Clear();
      return false;
    }
  } else if (wake) {
    s.work.notify_one();
  }
  return true;
}

std::optional<FileStamp> StampsAhead::Stamp(const std::string& path) {
  Shared& s = *shared_;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    if (Slot* passed = s.Pass(path); passed != nullptr) {
      Slot& slot = *passed;
      if (slot.state == State::kReading) {
        s.done.wait_for(lock, kLongestWait, [&] { return slot.state != State::kReading; });
      }
      if (slot.state == State::kQueued) s.askerCaughtUp = true;
      const bool fresh = slot.state == State::kRead && SteadyNs() - slot.readAtNs <= s.maxAgeNs;
      slot.state = State::kTaken;
      if (fresh) {
        ++s.readAhead;
        return slot.stamp;
      }
    }
  }
  return s.read(path);
}

void StampsAhead::Skip(const std::string& path) {
  Shared& s = *shared_;
  const std::lock_guard<std::mutex> lock(s.mutex);
  // A read under way is dropped when it ends.
  if (Slot* passed = s.Pass(path); passed != nullptr) passed->state = State::kTaken;
}

void StampsAhead::Clear() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->head = shared_->tail;
}

std::int64_t StampsAhead::ReadAhead() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->readAhead;
}

void StampsAhead::WaitUntilRead() {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!started_) return;
  // The paths it went past when an ask caught it up are read too.
  s.next = s.head;
  s.askerCaughtUp = false;
  s.work.notify_one();
  s.done.wait(lock, [&s] {
    if (s.ended) return true;
    for (std::uint64_t seq = s.head; seq < s.tail; ++seq) {
      if (s.At(seq).state != State::kRead) return false;
    }
    return true;
  });
}

void StampsAhead::Shared::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  try {
    RunBatches(lock);
  } catch (const std::exception&) {
    // Out of memory: what was taken stays "reading" and is read when asked for.
    if (!lock.owns_lock()) lock.lock();
  }
  ended = true;
  done.notify_all();
}

void StampsAhead::Shared::RunBatches(std::unique_lock<std::mutex>& lock) {
  struct Taken {
    std::uint64_t seq = 0;
    std::string path;
    std::optional<FileStamp> stamp;
    std::int64_t readAtNs = 0;
  };
  std::vector<Taken> batch(kBatch);
  for (;;) {
    if (!stop && std::max(next, head) >= tail) {
      readerWaiting = true;
      work.wait(lock, [this] { return stop || std::max(next, head) < tail; });
      readerWaiting = false;
    }
    if (stop) return;
    std::size_t taken = 0;
    // Caught up by the asker, the reader goes on a little further ahead: paths the asker
    // is about to need it reads itself, rather than wait for a batch it would also wait on.
    if (askerCaughtUp && next < head + kBatch && tail > head + 2 * kBatch) next = head + 2 * kBatch;
    askerCaughtUp = false;
    for (next = std::max(next, head); next < tail && taken < kBatch; ++next) {
      Slot& slot = At(next);
      if (slot.state != State::kQueued) continue;
      slot.state = State::kReading;
      batch[taken].seq = next;
      batch[taken].path.assign(slot.path);
      ++taken;
    }
    lock.unlock();
    for (std::size_t i = 0; i < taken; ++i) {
      // Its age counts from before the read: a stamp read after a slow one is no younger.
      batch[i].readAtNs = SteadyNs();
      batch[i].stamp = read(batch[i].path);
    }
    lock.lock();
    for (std::size_t i = 0; i < taken; ++i) {
      Slot& slot = At(batch[i].seq);
      // The slot may have been asked for and passed on meanwhile, and even foreseen anew.
      if (slot.seq != batch[i].seq || slot.state != State::kReading) continue;
      slot.stamp = batch[i].stamp;
      slot.readAtNs = batch[i].readAtNs;
      slot.state = State::kRead;
    }
    if (taken > 0) done.notify_all();
  }
}

}  // namespace quorvel
