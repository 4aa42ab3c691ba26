// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/engines/ByteSource.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::engines {

bool MemorySource::ReadAt(std::uint64_t offset, std::size_t length, std::uint8_t* out) {
  if (offset > size_ || length > size_ - offset) return false;
  if (length != 0) std::memcpy(out, data_ + offset, length);
  return true;
}

bool FileSource::ReadAt(std::uint64_t offset, std::size_t length, std::uint8_t* out) {
  if (offset > size_ || length > size_ - offset) return false;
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
