// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/PageCounter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/UniqueFd.h"

namespace quorvel {

PendingCount PageCounter::Begin(const std::string& path) {
  PendingCount count;
  // The worker opens the file anyway: it tests the signature there, on the same open,
  // and this process spares an open and a read for every file.
  if (path.empty()) {
    count.early = PC_READ_ERROR;
  } else {
    count.ticket = pool_.Submit(path, wanted_);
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
