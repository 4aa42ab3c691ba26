// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ListInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// How long one wait lasts before the stop request is looked at again: a signal that
// arrives just before the wait begins is heard this late at most.
constexpr int kWaitMs = 100;

}  // namespace

ListInput::ListInput(const std::string& path, char separator, std::function<bool()> stop)
    : separator_(separator), stop_(std::move(stop)) {
  // O_NONBLOCK: opening a FIFO that has no writer yet returns at once; the wait for the
  // writer is a poll, which a stop request can end.
  owned_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!owned_) return;
  struct stat st {};
  if (::fstat(owned_.get(), &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    owned_.Reset();
    return;
  }
  fd_ = owned_.get();
}

ListInput::ListInput(int fd, char separator, std::function<bool()> stop)
    : separator_(separator), stop_(std::move(stop)) {
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) fd_ = fd;
}

ListInput::Result ListInput::Fill() {
  buffer_.erase(0, pos_);
  pos_ = 0;
  const std::size_t old = buffer_.size();
  for (;;) {
    if (stop_ && stop_()) return Result::kStopped;
    // A FIFO opened without a writer polls as not ready (not as hung up) until a writer
    // comes; standard input keeps its blocking mode, so it is read only once it is ready.
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kWaitMs);
    if (polled < 0 && errno != EINTR) {
      error_ = errno;
      return Result::kReadError;
    }
    if (polled <= 0) continue;
    buffer_.resize(old + kChunk);
    const ssize_t n = ::read(fd_, buffer_.data() + old, kChunk);
    buffer_.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0) return Result::kLine;
    if (n == 0) {
      eof_ = true;
      return Result::kEnd;
    }
    if (errno == EINTR || errno == EAGAIN) continue;
    error_ = errno;
    return Result::kReadError;
  }
}

ListInput::Result ListInput::Next(std::string& line, bool& terminated) {
  if (fd_ < 0) return Result::kEnd;
  std::size_t searchFrom = pos_;
  for (;;) {
    const std::size_t end = buffer_.find(separator_, searchFrom);
    if (end != std::string::npos) {
      line.assign(buffer_, pos_, end - pos_);
      pos_ = end + 1;
      searchFrom = pos_;
      terminated = true;
      if (!line.empty()) {
        sinceLine_ = 0;
        return Result::kLine;
      }
      if (++sinceLine_ > kNoLineBound) return Result::kNoLine;
      continue;
    }
    if (sinceLine_ + (buffer_.size() - pos_) > kNoLineBound) return Result::kNoLine;
    if (eof_) break;
    const std::size_t seen = buffer_.size() - pos_;
    if (const Result filled = Fill(); filled != Result::kLine && filled != Result::kEnd) {
      return filled;
    }
    searchFrom = pos_ + seen;
  }
  // The last line needs no separator.
  if (pos_ >= buffer_.size()) return Result::kEnd;
  line.assign(buffer_, pos_, std::string::npos);
  pos_ = buffer_.size();
  terminated = false;
  return Result::kLine;
}

}  // namespace quorvel
