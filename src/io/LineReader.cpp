// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/LineReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

bool Readable(mode_t mode, bool allowPipes) {
  if (S_ISREG(mode)) return true;
  return allowPipes && (S_ISFIFO(mode) || S_ISSOCK(mode));
}

}  // namespace

LineReader::LineReader(std::string_view bytes, char separator)
    : open_(true), memory_(bytes), fromMemory_(true) {
  limits_.separator = separator;
}

LineReader::LineReader(const std::string& path, const LineReaderLimits& limits) : limits_(limits) {
  // O_NONBLOCK: opening a FIFO without a writer, or a device, must not hang.
  owned_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!owned_) return;
  struct stat st {};
  if (::fstat(owned_.get(), &st) != 0 || !Readable(st.st_mode, limits.allowPipes)) {
    owned_.Reset();
    return;
  }
  if (S_ISREG(st.st_mode)) sizeAtOpen_ = static_cast<std::uint64_t>(st.st_size);
  if (!S_ISREG(st.st_mode)) {
    // A pipe named on purpose is read as a pipe: waiting for its writer is what was asked.
    const int flags = ::fcntl(owned_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(owned_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      owned_.Reset();
      return;
    }
  }
  fd_ = owned_.get();
  open_ = true;
}

bool LineReader::Fill() {
  if (eof_ || failed_ || fd_ < 0) return false;
  if (consumed_ >= limits_.maxBytes) {
    failed_ = true;
    return false;
  }
  // Drop what was handed out already, then read one more chunk behind the rest.
  buffer_.erase(0, pos_);
  pos_ = 0;
  const std::uint64_t room = limits_.maxBytes - consumed_;
  const std::size_t want = room < kChunk ? static_cast<std::size_t>(room) : kChunk;
  const std::size_t old = buffer_.size();
  buffer_.resize(old + want);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data() + old, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      buffer_.resize(old);
      failed_ = true;
      return false;
    }
    buffer_.resize(old + static_cast<std::size_t>(n));
    consumed_ += static_cast<std::uint64_t>(n);
    if (n == 0) eof_ = true;
    return n > 0;
  }
}

bool LineReader::LongLine(std::string& line, bool* terminated, bool* tooLong) {
  if (!limits_.skipLongLines) {
    failed_ = true;
    return false;
  }
  // Only what was read so far is held: the rest of the line is dropped chunk by chunk.
  bool found = false;
  for (;;) {
    const std::size_t end = buffer_.find(limits_.separator, pos_);
    if (end != std::string::npos) {
      pos_ = end + 1;
      found = true;
      break;
    }
    pos_ = buffer_.size();
    if (!Fill()) break;
  }
  if (failed_) return false;
  line.clear();
  if (terminated != nullptr) *terminated = found;
  if (tooLong != nullptr) *tooLong = true;
  return true;
}

bool LineReader::Next(std::string& line, bool* terminated, bool* tooLong) {
  if (tooLong != nullptr) *tooLong = false;
  if (!open_) return false;
  const char sep = limits_.separator;
  if (fromMemory_) {
    if (pos_ >= memory_.size()) return false;
    const std::size_t end = memory_.find(sep, pos_);
    const bool found = end != std::string_view::npos;
    const std::size_t stop = found ? end : memory_.size();
    line.assign(memory_.data() + pos_, stop - pos_);
    pos_ = found ? end + 1 : memory_.size();
    if (terminated != nullptr) *terminated = found;
    return true;
  }
  std::size_t searchFrom = pos_;
  for (;;) {
    const std::size_t end = buffer_.find(sep, searchFrom);
    if (end != std::string::npos) {
      // A chunk may hold a whole line longer than the bound: it is too long all the same.
      if (end - pos_ > limits_.maxLine) return LongLine(line, terminated, tooLong);
      line.assign(buffer_, pos_, end - pos_);
      pos_ = end + 1;
      if (terminated != nullptr) *terminated = true;
      return true;
    }
    if (buffer_.size() - pos_ > limits_.maxLine) return LongLine(line, terminated, tooLong);
    const std::size_t seen = buffer_.size() - pos_;
    if (!Fill()) break;
    searchFrom = pos_ + seen;
  }
  // The last line needs no separator; after a read error or at a bound a partial line is
  // not taken as a whole one.
  if (failed_ || pos_ >= buffer_.size()) return false;
  if (buffer_.size() - pos_ > limits_.maxLine) return LongLine(line, terminated, tooLong);
  line.assign(buffer_, pos_, std::string::npos);
  pos_ = buffer_.size();
  if (terminated != nullptr) *terminated = false;
  return true;
}

}  // namespace quorvel
