// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WriteAll.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

bool WriteAll(int fd, std::string_view bytes, BrokenPipe onBrokenPipe) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // send() with MSG_NOSIGNAL is the only way to write to a socket without risking
    // SIGPIPE; plain write() keeps the quiet death a pipeline expects.
    const ssize_t n = onBrokenPipe == BrokenPipe::kError ? ::send(fd, p, left, MSG_NOSIGNAL)
                                                         : ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace quorvel
