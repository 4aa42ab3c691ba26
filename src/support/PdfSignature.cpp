// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PdfSignature.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/UniqueFd.h"

namespace quorvel {

// Opens a path without waiting and reads its first four bytes, over several reads if need be, to
// sort it into PDF, not PDF or unreadable. CheckSignature closes what it opened through UniqueFd,
// while ReadSignature leaves the caller's descriptor open, moved past the bytes it read.
int OpenForSignature(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

PdfSignature ReadSignature(int fd) {
  char head[8] = {};
  size_t got = 0;
  while (got < 4) {
    // Asks only for the bytes still missing, so `got` never passes 4.
    const ssize_t n = ::read(fd, head + got, 4 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PdfSignature::kUnreadable;  // a folder, or an I/O error
    if (n == 0) break;                            // a short file: the zeros never match
    got += static_cast<size_t>(n);
  }
  return std::memcmp(head, "%PDF", 4) == 0 ? PdfSignature::kPdf : PdfSignature::kNotPdf;
}

PdfSignature CheckSignature(const std::string& path) {
  if (path.empty()) return PdfSignature::kUnreadable;
  const UniqueFd fd(OpenForSignature(path));
  if (!fd) return PdfSignature::kUnreadable;
  return ReadSignature(fd.get());
}

}  // namespace quorvel
