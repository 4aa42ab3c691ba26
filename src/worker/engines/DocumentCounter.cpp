// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/engines/DocumentCounter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "worker/engines/PopplerCount.h"

namespace quorvel::engines {

namespace {

// One engine per process: its buffers and inflate state are reused from file to file.
FastPageCount& Engine() {
  // Built on the first call and kept until the process ends. Each count begins with Reset, so a
  // file handed over halfway leaves no entries behind for the next one.
  static FastPageCount engine;
  return engine;
}

}  // namespace

const FastPageCount& FastEngine() { return Engine(); }

bool FastEngineEnabled() {
  // The environment is read once, so changing it later has no effect. Only the exact value
  // "poppler" turns the engine off; unset, empty or "Poppler" leaves it on.
  static const bool enabled = [] {
    const char* choice = std::getenv("QUORVEL_ENGINE");
    return choice == nullptr || std::strcmp(choice, "poppler") != 0;
  }();
  return enabled;
}

namespace {

// With `sizes`, also every page's size (left empty when the engine hands over).
FastAnswer CountOpenFileWithFastEngine(int fd, std::optional<std::uint64_t> regularSize,
                                       std::vector<SizeRun>* sizes = nullptr) {
  // The size bounds every later read, so without the caller's stat it is taken here, and anything
  // but a regular file goes unanswered.
  if (!regularSize) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      return FastAnswer{false, 0, "not a regular file"};
    }
    regularSize = static_cast<std::uint64_t>(st.st_size);
  }
  FileSource source(fd, *regularSize);
  return sizes == nullptr ? Engine().Count(source) : Engine().CountWithSizes(source, *sizes);
}

int OpenDocument(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

}  // namespace

FastAnswer CountWithFastEngine(const std::string& path) {
  const int fd = OpenDocument(path);
  if (fd < 0) return FastAnswer{false, 0, "cannot open"};
  const FastAnswer answer = CountOpenFileWithFastEngine(fd, std::nullopt);
  ::close(fd);
  return answer;
}

DocumentCount CountOpenDocument(int fd, std::optional<std::uint64_t> regularSize) {
  if (FastEngineEnabled()) {
    const FastAnswer fast = CountOpenFileWithFastEngine(fd, regularSize);
    // No answer is not a verdict of damage: encrypted files end up here too, and poppler settles
    // the kind.
    if (fast.answered) {
      return DocumentCount{DocumentCount::Kind::kCounted, fast.pages, true, false};
    }
  }
  return CountWithPoppler(fd);
}

DocumentCount CountOpenDocument(int fd, FactsWanted wanted, PageFacts& facts,
                                std::optional<std::uint64_t> regularSize) {
  if (wanted == 0) return CountOpenDocument(fd, regularSize);
  std::optional<long> knownCount;
  if (FastEngineEnabled()) {
    // Colour needs every page drawn: poppler reads those files whole.
    if (wanted == kFactSizes) {
      // Collected locally, so a walk that hands over leaves `facts` untouched.
      std::vector<SizeRun> sizes;
      const FastAnswer fast = CountOpenFileWithFastEngine(fd, regularSize, &sizes);
      if (fast.answered) {
        facts.sizesRead = true;
        facts.sizes = std::move(sizes);
        return DocumentCount{DocumentCount::Kind::kCounted, fast.pages, true, false};
      }
    }
    // Whoever reads the facts, the count is the one the plain count gives.
    const FastAnswer plain = CountOpenFileWithFastEngine(fd, regularSize);
    // The size walk refuses files the plain count accepts. With /Count 12 and a page lacking a
    // media box, the walk gives up, yet 12 is still passed on as the known count.
    if (plain.answered) knownCount = plain.pages;
  }
  return CountWithPopplerFacts(fd, wanted, facts, knownCount);
}

DocumentCount CountDocument(const std::string& path) {
  const int fd = OpenDocument(path);
  // A file that cannot be opened is reported as damaged, with zero pages.
  if (fd < 0) return DocumentCount{DocumentCount::Kind::kDamaged, 0, false, false};
  const DocumentCount count = CountOpenDocument(fd);
  ::close(fd);
  return count;
}

}  // namespace quorvel::engines
