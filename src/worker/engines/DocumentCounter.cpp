// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/engines/DocumentCounter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "worker/engines/PopplerCount.h"

namespace quorvel::engines {

namespace {

// One engine per process: its buffers and inflate state are reused from file to file.
FastPageCount& Engine() {
  static FastPageCount engine;
  return engine;
}

}  // namespace

const FastPageCount& FastEngine() { return Engine(); }

bool FastEngineEnabled() {
  static const bool enabled = [] {
    const char* choice = std::getenv("QUORVEL_ENGINE");
    return choice == nullptr || std::strcmp(choice, "poppler") != 0;
  }();
  return enabled;
}

namespace {

FastAnswer CountOpenFileWithFastEngine(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return FastAnswer{false, 0, "not a regular file"};
  }
  FileSource source(fd, static_cast<std::uint64_t>(st.st_size));
  return Engine().Count(source);
}

int OpenDocument(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

}  // namespace

FastAnswer CountWithFastEngine(const std::string& path) {
  const int fd = OpenDocument(path);
  if (fd < 0) return FastAnswer{false, 0, "cannot open"};
  const FastAnswer answer = CountOpenFileWithFastEngine(fd);
  ::close(fd);
  return answer;
}

DocumentCount CountOpenDocument(int fd) {
  if (FastEngineEnabled()) {
    const FastAnswer fast = CountOpenFileWithFastEngine(fd);
    if (fast.answered) {
      return DocumentCount{DocumentCount::Kind::kCounted, fast.pages, true, false};
    }
  }
  return CountWithPoppler(fd);
}

DocumentCount CountOpenDocument(int fd, FactsWanted wanted, PageFacts& facts) {
  if (wanted == 0) return CountOpenDocument(fd);
  return CountWithPopplerFacts(fd, wanted, facts);
}

DocumentCount CountDocument(const std::string& path) {
  const int fd = OpenDocument(path);
  if (fd < 0) return DocumentCount{DocumentCount::Kind::kDamaged, 0, false, false};
  const DocumentCount count = CountOpenDocument(fd);
  ::close(fd);
  return count;
}

}  // namespace quorvel::engines
