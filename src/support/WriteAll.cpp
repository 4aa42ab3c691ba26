// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WriteAll.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace quorvel {

namespace {
const volatile std::sig_atomic_t* stopFlag = nullptr;

// The file a stop removes: copied to fixed buffers first and then armed, so that the
// handler reads nothing that is being changed.
char removedFile[PATH_MAX];
char removedFolder[PATH_MAX];
int removedErrFd = -1;
std::atomic<bool> removeArmed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

}  // namespace

void SetWriteStopFlag(const volatile std::sig_atomic_t* flag) { stopFlag = flag; }

StopRemovesFile::StopRemovesFile(const std::string& file, const std::string& folder, int errFd) {
  const auto stopped = [] { return stopFlag != nullptr && *stopFlag != 0; };
  if (file.empty() || file.size() >= sizeof removedFile || folder.size() >= sizeof removedFolder ||
      removeArmed.load()) {
    armed_ = !stopped();
    return;
  }
  std::memcpy(removedFile, file.c_str(), file.size() + 1);
  std::memcpy(removedFolder, folder.c_str(), folder.size() + 1);
  removedErrFd = errFd;
  removeArmed.store(true);
  owns_ = true;
  // A stop that came before the arming found nothing to remove: it is heard here.
  armed_ = !stopped();
}

StopRemovesFile::~StopRemovesFile() {
  if (owns_) removeArmed.store(false);
}

int RemoveFileForStop() {
  if (!removeArmed.load()) return -1;
  ::unlink(removedFile);
  if (removedFolder[0] != '\0') ::rmdir(removedFolder);
  return removedErrFd;
}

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
