// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/PageCounter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/UniqueFd.h"

namespace quorvel {

int OpenForSignature(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

long ReadPdfSignature(int fd) {
  char head[8] = {};
  size_t got = 0;
  while (got < 4) {
    ssize_t n = ::read(fd, head + got, 4 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PC_READ_ERROR;  // a folder, or an I/O error
    if (n == 0) break;                // a short file: the zeros left never match
    got += static_cast<size_t>(n);
  }
  return std::memcmp(head, "%PDF", 4) == 0 ? 0 : PC_NOT_PDF;
}

long CheckPdfSignature(const std::string& path) {
  if (path.empty()) return PC_READ_ERROR;
  UniqueFd fd(OpenForSignature(path));
  if (!fd) return PC_READ_ERROR;
  return ReadPdfSignature(fd.get());
}

bool IsPdfFile(const std::string& path) { return CheckPdfSignature(path) == 0; }

PendingCount PageCounter::Begin(const std::string& path) {
  PendingCount count;
  // The worker opens the file anyway: it tests the signature there, on the same open,
  // and this process spares an open and a read for every file.
  if (path.empty()) {
    count.early = PC_READ_ERROR;
  } else {
    count.ticket = pool_.Submit(path);
  }
  return count;
}

bool PageCounter::IsDone(const PendingCount& count) const {
  return !count.NeedsParser() || pool_.IsDone(count.ticket);
}

CountOutcome PageCounter::Take(const PendingCount& count) {
  return count.NeedsParser() ? pool_.Take(count.ticket) : OutcomeFromCode(count.early);
}

void PageCounter::Abandon(const PendingCount& count) {
  if (count.NeedsParser()) pool_.Abandon(count.ticket);
}

CountOutcome PageCounter::CountPages(const std::string& path) {
  const PendingCount count = Begin(path);
  while (!IsDone(count)) pool_.WaitForProgress(1000);
  return Take(count);
}

}  // namespace quorvel
