// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/engines/ByteSource.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::engines {

bool MemorySource::ReadAt(std::uint64_t offset, std::size_t length, std::uint8_t* out) {
  if (offset > size_ || length > size_ - offset) return false;
  if (length != 0) std::memcpy(out, data_ + offset, length);
  return true;
}

bool FileSource::ReadAt(std::uint64_t offset, std::size_t length, std::uint8_t* out) {
  if (offset > size_ || length > size_ - offset) return false;
  if (length == 0) return true;
  for (size_t i = 0; i < windows_.size(); ++i) {
    const Window& w = windows_[i];
    if (w.length != 0 && offset >= w.start && offset - w.start <= w.length &&
        length <= w.length - (offset - w.start)) {
      std::memcpy(out, w.bytes.data() + (offset - w.start), length);
      if (i != 0) std::swap(windows_[0], windows_[i]);
      return true;
    }
  }
  if (length >= kWindow) return ReadDirect(offset, length, out);
  // A window on a page boundary at or before the read; near the end it reaches the end
  // of the file, where the next reads are most likely to be.
  std::uint64_t start = offset & ~std::uint64_t{4095};
  if (size_ - start < kWindow)
    start = size_ > kWindow ? (size_ - kWindow) & ~std::uint64_t{4095} : 0;
  const auto span =
      static_cast<std::size_t>(std::min<std::uint64_t>(kWindow + 4096, size_ - start));
  Window& w = windows_.back();
  w.bytes.resize(span);
  w.length = 0;
  if (!ReadDirect(start, span, w.bytes.data())) return ReadDirect(offset, length, out);
  w.start = start;
  w.length = span;
  std::memcpy(out, w.bytes.data() + (offset - start), length);
  std::rotate(windows_.begin(), windows_.end() - 1, windows_.end());
  return true;
}

bool FileSource::ReadDirect(std::uint64_t offset, std::size_t length, std::uint8_t* out) {
  ++reads_;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or the file shrank under us
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace quorvel::engines
