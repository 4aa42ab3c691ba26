// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/WorkerMain.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <goo/GooString.h>

#include "count/FileStamp.h"
#include "count/PageCounter.h"
#include "count/WorkerProtocol.h"
#include "worker/colour/ColourCheck.h"
#include "worker/engines/DocumentCounter.h"
#include "support/PageFacts.h"
#include "support/PageFactsCodec.h"
#include "support/UniqueFd.h"
#include "support/WriteAll.h"

namespace quorvel::worker {

namespace {

struct ParseResult {
  Verdict verdict = Verdict::kDamaged;
  std::int64_t pages = 0;
  std::optional<PageFacts> facts;  // kCounted, when facts were asked for
};

// The stamp of the open file, taken before its first byte is read: an answer stored
// under it was counted from this content or from a later one (whose stamp differs, so
// the answer is never served for it).
std::optional<FileStamp> StampOfOpenFile(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, kFileStampMask, &sx) != 0) return std::nullopt;
  return FileStampOf(sx);
}

void SilentErrorCallback(ErrorCategory, Goffset, const char*) {}

// The fast engine first; poppler for whatever it hands over (see engines/). Both read
// the descriptor the signature was tested on, never the path again.
ParseResult CountOpenFile(int fd, FactsWanted wanted, std::optional<std::uint64_t> regularSize) {
  PageFacts facts;
  const engines::DocumentCount count = engines::CountOpenDocument(fd, wanted, facts, regularSize);
  switch (count.kind) {
    case engines::DocumentCount::Kind::kCounted: {
      ParseResult result{Verdict::kCounted, count.pages, std::nullopt};
      if (wanted != 0) result.facts = std::move(facts);
      return result;
    }
    case engines::DocumentCount::Kind::kPasswordRequired:
      return {Verdict::kPasswordRequired, 0, std::nullopt};
    case engines::DocumentCount::Kind::kDamaged: break;
  }
  return {Verdict::kDamaged, 0, std::nullopt};
}

ResultFrame FrameFor(std::uint64_t sequence, const ParseResult& result, bool last = false,
                     bool notOpened = false, bool stamped = false, bool pending = false) {
  std::uint16_t flags = last ? kFrameLast : std::uint16_t{0};
  if (notOpened) flags |= kFrameNotOpened;
  if (result.facts) flags |= kFrameFacts;
  if (stamped) flags |= kFrameStamp;
  if (pending) flags |= kFrameColourPending;
  return ResultFrame{kFrameMagic, static_cast<std::uint16_t>(result.verdict), flags, sequence,
                     result.pages};
}

// Answers wait here until the worker is about to parse a file or to wait for more
// requests: a file that is not a PDF file costs no write of its own, and whatever
// happens inside a parser, every file before it has its answer on the way.
class Answers {
 public:
  explicit Answers(int fd) : fd_(fd) {}
  void Add(const ResultFrame& frame) {
    out_.append(reinterpret_cast<const char*>(&frame), sizeof frame);
  }
  void AddNotOpened(std::uint64_t sequence) {
    Add(FrameFor(sequence, ParseResult{Verdict::kReadError, 0, std::nullopt}, false, true));
  }
  void Add(std::uint64_t sequence, const ParseResult& result, const std::optional<FileStamp>& stamp,
           bool last = false, bool pending = false) {
    std::string facts;
    if (result.facts) facts = EncodePageFacts(*result.facts);
    ParseResult sent = result;
    // Facts too large to send are facts not read: the count still goes.
    if (facts.size() > kMaxEncodedFacts) {
      sent.facts.reset();
      facts.clear();
    }
    Add(FrameFor(sequence, sent, last, false, stamp.has_value(), pending));
    if (stamp) {
      const StampFrame wire{stamp->device, stamp->inode, stamp->size, stamp->mtimeNs,
                            stamp->ctimeNs};
      out_.append(reinterpret_cast<const char*>(&wire), sizeof wire);
    }
    if (!sent.facts) return;
    const auto length = static_cast<std::uint32_t>(facts.size());
    out_.append(reinterpret_cast<const char*>(&length), sizeof length);
    out_ += facts;
  }
  bool Flush() {
    if (out_.empty()) return true;
    const bool sent = WriteAll(fd_, out_, BrokenPipe::kError);
    out_.clear();
    return sent;
  }

 private:
  int fd_;
  std::string out_;
};

// --- The count ahead of the colour check ---------------------------------------------
// The colour check is the one part of a file's work poppler cannot always interrupt (a
// tiling pattern it draws tile by tile, an allocation past the cap): the count goes to
// the pool before it starts, with every page's colour unknown, and stands if the worker
// is ended before the check is.
struct FileInHand {
  Answers* answers = nullptr;
  std::uint64_t sequence = 0;
  std::optional<FileStamp> stamp;
  std::optional<ParseResult> counted;  // sent ahead
};
FileInHand inHand;

void SendCountAhead(std::int64_t pages, const PageFacts& before) {
  if (inHand.answers == nullptr || inHand.counted || pages < 0) return;
  ParseResult result{Verdict::kCounted, pages, std::nullopt};
  // Unknown pages are listed one by one: a list that could not be sent is not made.
  if (static_cast<std::uint64_t>(pages) <= kMaxEncodedFacts / sizeof(std::int64_t)) {
    PageFacts undecided = before;
    undecided.colourRead = true;
    undecided.colourPages.clear();
    undecided.colourAreaHundredths.clear();
    undecided.unknownPages.resize(static_cast<std::size_t>(pages));
    for (std::int64_t page = 1; page <= pages; ++page)
      undecided.unknownPages[static_cast<std::size_t>(page - 1)] = page;
    result.facts = std::move(undecided);
  }
  inHand.answers->Add(inHand.sequence, result, inHand.stamp, false, true);
  inHand.answers->Flush();
  inHand.counted = std::move(result);  // what a failure after this still answers
}

// --- Telling a memory cap apart from a crash -------------------------------------
// Under the address-space cap an allocation fails: operator new calls the handler
// below, poppler's gmalloc aborts with errno ENOMEM, and code that does not check
// crashes right after. Each of these ends the worker with kExitMemoryCap, so the pool
// can say "memory cap" instead of "crashed".
volatile sig_atomic_t allocationFailed = 0;

void NoteFailedAllocation() {
  allocationFailed = 1;
  std::set_new_handler(nullptr);  // the retry throws std::bad_alloc
}

[[maybe_unused]] void FaultHandler(int signal) {
  const int error = errno;
  if (error == ENOMEM || allocationFailed) ::_exit(kExitMemoryCap);
  // Anything else ends the worker by the same signal (SA_RESETHAND restored the default).
  ::raise(signal);
}

void InstallFaultHandlers() {
#ifndef QUORVEL_SANITIZE  // the sanitizers report faults themselves
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = FaultHandler;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  for (int signal : {SIGSEGV, SIGBUS, SIGABRT}) ::sigaction(signal, &action, nullptr);
#endif
}

// --- The CPU-time backstop ---------------------------------------------------------
// RLIMIT_CPU counts the whole life of the process, so the soft limit is moved on as
// files go by: to the time used so far plus two files' allowance. Moving it costs three
// system calls, so it is done only once `seconds` of wall-clock time have passed since
// the last move: this process has one thread, so it cannot have used more CPU time than
// that, and every file still starts with at least one whole allowance left.
void AllowCpuSecondsForNextFile(long seconds) {
  if (seconds <= 0) return;
  using Clock = std::chrono::steady_clock;
  static Clock::time_point lastMove;
  static bool moved = false;
  const Clock::time_point now = Clock::now();
  if (moved && now - lastMove < std::chrono::seconds(seconds)) return;
  moved = true;
  lastMove = now;
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return;
  const rlim_t used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_CPU, &limit) != 0) return;
  limit.rlim_cur = used + 2 * static_cast<rlim_t>(seconds);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
  }
  ::setrlimit(RLIMIT_CPU, &limit);
}

// When the colour check of a file starting now must end. The pool's wall-clock limit
// per file is this CPU allowance less its one spare second (WorkerPool's default); the
// check ends a quarter of that short of it (five seconds short of a long one), so that
// the pages it decided still reach the pool in time, with the others "unknown". (The
// count is there already: see SendCountAhead.)
std::optional<std::chrono::steady_clock::time_point> ColourDeadline(long cpuSeconds) {
  if (cpuSeconds <= 0) return std::nullopt;
  using std::chrono::milliseconds;
  const milliseconds limit = std::chrono::seconds(std::max(cpuSeconds - 1, 1L));
  const milliseconds spare = std::min<milliseconds>(limit / 4, milliseconds(5000));
  return std::chrono::steady_clock::now() + (limit - spare);
}

// The colour check may hold a quarter of the address space the worker is allowed: its
// bitmaps need a few megabytes, and what is left keeps the worker clear of its cap.
std::size_t ColourMemory() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::size_t>(limit.rlim_cur / 4);
}

bool ParseArguments(int argc, char** argv, long& cpuSeconds) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kCpuLimitOption) == 0 && i + 1 < argc) {
      char* end = nullptr;
      cpuSeconds = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || cpuSeconds < 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int WorkerMain(int argc, char** argv, BeforeParseHook beforeParse) {
  long cpuSeconds = 0;
  if (!ParseArguments(argc, argv, cpuSeconds)) {
    static const char kUsage[] =
        "quorvel-count-worker: internal program of quorvel; it is started by quorvel and "
        "quorvel-count\n";
    WriteAll(2, std::string_view(kUsage, sizeof kUsage - 1));
    return kExitUsage;
  }
  InstallFaultHandlers();
  setErrorCallback(SilentErrorCallback);
  globalParams = std::make_unique<GlobalParams>();
  const int fd = kWorkerFd;
  Answers answers(fd);
  inHand.answers = &answers;
  colour::SetCheckStarting(SendCountAhead);
  colour::SetCheckMemory(ColourMemory());
  answers.Add(FrameFor(0, ParseResult{Verdict::kCounted, 0, std::nullopt}));
  if (!answers.Flush()) return kExitProtocol;

  std::string pending;
  std::uint64_t sequence = 0;
  char buffer[8192];
  for (;;) {
    if (!answers.Flush()) return kExitProtocol;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kExitProtocol;
    if (n == 0) return kExitDone;
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\0', start)) != std::string::npos; start = end + 1) {
      // The first byte says which facts are wanted; a request without it breaks the
      // contract.
      if (end == start) return kExitProtocol;
      const unsigned first = static_cast<unsigned char>(pending[start]);
      const unsigned base = static_cast<unsigned char>(kRequestFactsBase);
      if (first < base || first - base > kRequestFactsMask) return kExitProtocol;
      const FactsWanted wanted = first - base;
      const std::string path = pending.substr(start + 1, end - start - 1);
      AllowCpuSecondsForNextFile(cpuSeconds);
      // The signature test on the open the count uses: a file that is not a PDF file
      // never reaches a parser.
      const UniqueFd file(OpenForSignature(path));
      if (!file) {
        answers.AddNotOpened(++sequence);
        continue;
      }
      // In place of the engine's own fstat: the same one system call.
      const std::optional<FileStamp> stamp = StampOfOpenFile(file.get());
      std::optional<std::uint64_t> regularSize;
      if (stamp) regularSize = static_cast<std::uint64_t>(stamp->size);
      const long signature = ReadPdfSignature(file.get());
      if (signature != 0) {
        const Verdict verdict = signature == PC_NOT_PDF ? Verdict::kNotPdf : Verdict::kReadError;
        answers.Add(++sequence, ParseResult{verdict, 0, std::nullopt}, stamp);
        continue;
      }
      if (!answers.Flush()) return kExitProtocol;
      allocationFailed = 0;
      std::set_new_handler(NoteFailedAllocation);
      colour::SetCheckDeadline(ColourDeadline(cpuSeconds));
      inHand.sequence = sequence + 1;
      inHand.stamp = stamp;
      inHand.counted.reset();
      ParseResult result;
      bool failed = false;
      try {
        if (beforeParse != nullptr) beforeParse(path);
        result = CountOpenFile(file.get(), wanted, regularSize);
      } catch (const std::bad_alloc&) {
        ::_exit(kExitMemoryCap);
      } catch (...) {
        // A count sent ahead of the colour check stands: the check failed, not the count.
        result = inHand.counted ? *inHand.counted : ParseResult{Verdict::kDamaged, 0, std::nullopt};
        failed = true;
      }
      answers.Add(++sequence, result, stamp, failed);
      // After a failure the parser's state is not trusted: say so, and end.
      if (failed) return answers.Flush() ? kExitAfterFailure : kExitProtocol;
    }
    pending.erase(0, start);
  }
}

}  // namespace quorvel::worker
