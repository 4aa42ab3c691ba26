#include "worker/WorkerMain.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <goo/GooString.h>

#include "count/WorkerProtocol.h"
#include "worker/engines/DocumentCounter.h"

namespace quorvel::worker {

namespace {

void SilentErrorCallback(ErrorCategory, Goffset, const char*) {}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SendResult(int fd, std::uint64_t sequence, std::int64_t pages, bool last = false) {
  const ResultFrame frame{kFrameMagic, last ? kFrameLast : 0, sequence, pages};
  return WriteAll(fd, &frame, sizeof frame);
}

void LimitResources(unsigned long long memoryLimit) {
  struct rlimit noCore {0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  if (memoryLimit > 0) {
    struct rlimit as {memoryLimit, memoryLimit};
    ::setrlimit(RLIMIT_AS, &as);
  }
}

#ifdef QUORVEL_WORKER_TEST_TRIGGERS
// Test builds only: file names that make the parser step misbehave on purpose.
void RunTestTrigger(const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.find("quorvel-test-crash") != std::string::npos) {
    std::raise(SIGSEGV);
  }
  if (name.find("quorvel-test-hang") != std::string::npos) {
    for (;;) ::pause();
  }
  if (name.find("quorvel-test-oom") != std::string::npos) {
    std::vector<std::unique_ptr<char[]>> hog;
    for (;;) {
      hog.emplace_back(new char[64 << 20]);
      std::memset(hog.back().get(), 1, 64 << 20);
    }
  }
}
#endif

std::int64_t CountOneFile(const std::string& path) {
#ifdef QUORVEL_WORKER_TEST_TRIGGERS
  RunTestTrigger(path);
#endif
  const engines::DocumentCount count = engines::CountDocument(path);
  return count.kind == engines::DocumentCount::Kind::kCounted ? count.pages : kParserUnusable;
}

}  // namespace

int WorkerMain(int argc, char** argv) {
  unsigned long long memoryLimit = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mem-limit") == 0 && i + 1 < argc) {
      memoryLimit = std::strtoull(argv[++i], nullptr, 10);
    } else {
      static const char kUsage[] =
          "quorvel-count-worker: internal program of quorvel; it is started by quorvel and "
          "quorvel-count\n";
      (void)!::write(2, kUsage, sizeof kUsage - 1);
      return kExitUsage;
    }
  }
  LimitResources(memoryLimit);
  setErrorCallback(SilentErrorCallback);
  globalParams = std::make_unique<GlobalParams>();
  const int fd = kWorkerFd;
  if (!SendResult(fd, 0, 0)) return kExitProtocol;

  std::string pending;
  std::uint64_t sequence = 0;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kExitProtocol;
    if (n == 0) return kExitDone;
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\0', start)) != std::string::npos; start = end + 1) {
      const std::string path = pending.substr(start, end - start);
      std::int64_t pages;
      bool failed = false;
      try {
        pages = CountOneFile(path);
      } catch (...) {
        pages = kParserUnusable;
        failed = true;
      }
      // After a failure the parser's state is not trusted: say so, and end.
      if (!SendResult(fd, ++sequence, pages, failed)) return kExitProtocol;
      if (failed) return kExitAfterFailure;
    }
    pending.erase(0, start);
  }
}

}  // namespace quorvel::worker
