// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/StampsAhead.h"

#include <algorithm>
#include <chrono>

namespace quorvel {

namespace {

// More than a run keeps begun ahead, few enough that a stamp is still fresh when asked for.
constexpr std::size_t kSlots = 512;
// How long an ask waits for the path the reader is on before reading it itself: a path
// on a hung network mount must not hold the window.
constexpr auto kLongestWait = std::chrono::milliseconds(2);

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

StampsAhead::StampsAhead(std::int64_t maxAgeNs) : maxAgeNs_(maxAgeNs), slots_(kSlots) {}

StampsAhead::~StampsAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool StampsAhead::Foresee(const std::string& path) {
  // A reader woken for every path would cost a wakeup per file: it is woken once a few
  // paths wait, and takes them all.
  constexpr std::uint64_t kWakeAfter = 16;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tail_ - head_ >= slots_.size()) return false;
    Slot& slot = At(tail_);
    slot.path.assign(path);
    slot.stamp.reset();
    slot.seq = tail_;
    slot.state = State::kQueued;
    ++tail_;
    wake = readerWaiting_ && tail_ - std::max(next_, head_) >= kWakeAfter;
  }
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { Run(); });
  } else if (wake) {
    work_.notify_one();
  }
  return true;
}

std::optional<FileStamp> StampsAhead::Stamp(const std::string& path) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Nearly always the first one: asks come in the order the paths were foreseen, less
    // the rows a run passed over.
    std::uint64_t seq = head_;
    while (seq < tail_ && At(seq).path != path) ++seq;
    if (seq < tail_) {
      head_ = seq + 1;
      Slot& slot = At(seq);
      if (slot.state == State::kReading) {
        read_.wait_for(lock, kLongestWait, [&] { return slot.state != State::kReading; });
      }
      const bool fresh = slot.state == State::kRead && SteadyNs() - slot.readAtNs <= maxAgeNs_;
      slot.state = State::kTaken;
      if (fresh) {
        ++readAhead_;
        return slot.stamp;
      }
    }
  }
  return StampOfFile(path);
}

void StampsAhead::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = tail_;
}

std::int64_t StampsAhead::ReadAhead() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readAhead_;
}

void StampsAhead::WaitUntilRead() {
  std::unique_lock<std::mutex> lock(mutex_);
  work_.notify_one();
  read_.wait(lock, [this] {
    for (std::uint64_t seq = head_; seq < tail_; ++seq) {
      if (At(seq).state != State::kRead) return false;
    }
    return true;
  });
}

void StampsAhead::Run() {
  // A few paths are taken at once and handed back at once: a lock taken twice per file
  // met the asking thread's often enough to cost a wakeup each time.
  constexpr std::size_t kBatch = 8;
  struct Taken {
    std::uint64_t seq = 0;
    std::string path;
    std::optional<FileStamp> stamp;
  };
  std::vector<Taken> batch(kBatch);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!stop_ && std::max(next_, head_) >= tail_) {
      readerWaiting_ = true;
      work_.wait(lock, [this] { return stop_ || std::max(next_, head_) < tail_; });
      readerWaiting_ = false;
    }
    if (stop_) return;
    std::size_t taken = 0;
    // Caught up by the asker, the reader goes on a little further ahead: paths the asker
    // is about to need it reads itself, rather than wait for a batch it would also wait on.
    if (next_ < head_ + kBatch && tail_ > head_ + 2 * kBatch) next_ = head_ + 2 * kBatch;
    for (next_ = std::max(next_, head_); next_ < tail_ && taken < kBatch; ++next_) {
      Slot& slot = At(next_);
      if (slot.state != State::kQueued) continue;
      slot.state = State::kReading;
      batch[taken].seq = next_;
      batch[taken].path.assign(slot.path);
      ++taken;
    }
    lock.unlock();
    for (std::size_t i = 0; i < taken; ++i) batch[i].stamp = StampOfFile(batch[i].path);
    const std::int64_t now = SteadyNs();
    lock.lock();
    for (std::size_t i = 0; i < taken; ++i) {
      Slot& slot = At(batch[i].seq);
      // The slot may have been asked for and passed on meanwhile, and even foreseen anew.
      if (slot.seq != batch[i].seq || slot.state != State::kReading) continue;
      slot.stamp = batch[i].stamp;
      slot.readAtNs = now;
      slot.state = State::kRead;
    }
    if (taken > 0) read_.notify_all();
  }
}

}  // namespace quorvel
