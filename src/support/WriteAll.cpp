// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WriteAll.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

namespace {
const volatile std::sig_atomic_t* stopFlag = nullptr;
}  // namespace

void SetWriteStopFlag(const volatile std::sig_atomic_t* flag) { stopFlag = flag; }

bool WriteAll(int fd, std::string_view bytes, BrokenPipe onBrokenPipe) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // Once a stop was asked for, output still goes out where it can (the rows counted so
    // far, the totals), but a reader that takes nothing cannot hold the program.
    if (stopFlag != nullptr && *stopFlag != 0) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, 200) <= 0 || (ready.revents & POLLOUT) == 0) {
        errno = EINTR;
        return false;
      }
    }
    // send() with MSG_NOSIGNAL is the only way to write to a socket without risking
    // SIGPIPE; plain write() keeps the quiet death a pipeline expects.
    const ssize_t n = onBrokenPipe == BrokenPipe::kError ? ::send(fd, p, left, MSG_NOSIGNAL)
                                                         : ::write(fd, p, left);
    if (n < 0 && errno == EINTR) {
      if (stopFlag != nullptr && *stopFlag != 0) return false;
      continue;
    }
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
