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

FastAnswer CountWithFastEngine(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return FastAnswer{false, 0, "cannot open"};
  struct stat st;
  FastAnswer answer{false, 0, "not a regular file"};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    FileSource source(fd, static_cast<std::uint64_t>(st.st_size));
    answer = Engine().Count(source);
  }
  ::close(fd);
  return answer;
}

DocumentCount CountDocument(const std::string& path) {
  if (FastEngineEnabled()) {
    const FastAnswer fast = CountWithFastEngine(path);
    if (fast.answered) {
      return DocumentCount{DocumentCount::Kind::kCounted, fast.pages, true, false};
    }
  }
  return CountWithPoppler(path);
}

}  // namespace quorvel::engines
