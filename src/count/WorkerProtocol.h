// SPDX-License-Identifier: GPL-3.0-or-later
// The contract between the worker pool and quorvel-count-worker: what travels over the
// socket on descriptor kWorkerFd, and how a worker ends.
#pragma once

#include <cstdint>

namespace quorvel::worker {

// The worker's end of its socket pair; stdin and stdout are /dev/null, stderr is the
// parent's, and no other descriptor is open.
inline constexpr int kWorkerFd = 3;

// Request: one byte saying which page facts are wanted (kRequestFactsBase plus a
// FactsWanted mask), then the path's bytes and one NUL (a path cannot hold NUL).
// Several may be sent before the first is answered; each may ask for other facts, so
// a window that changes its options needs no new worker.
// Result: one ResultFrame per request, in order, each sent before the next file is
// opened (a request may first have a kFrameColourPending frame). Before any result the
// worker sends
// a frame with sequence 0 to say it has started (its parser is ready).
inline constexpr std::uint32_t kFrameMagic = 0x51564333;  // "QVC3"
inline constexpr char kRequestFactsBase = '@';
inline constexpr unsigned kRequestFactsMask = 3;  // kFactSizes | kFactColour

// What the parser made of the document.
enum class Verdict : std::uint16_t {
  kCounted = 0,           // `pages` holds the count
  kDamaged = 1,           // the parser refused the document
  kPasswordRequired = 2,  // the parser refused it: it opens only with a user password
  kNotPdf = 3,            // the first four bytes are not "%PDF": never parsed
  kReadError = 4,         // the file cannot be opened or read
};

struct ResultFrame {
  std::uint32_t magic;
  std::uint16_t verdict;   // a Verdict
  std::uint16_t flags;     // kFrameLast: the worker ends after this frame
  std::uint64_t sequence;  // 1 for the first request, 2 for the next, ...
  std::int64_t pages;      // kCounted only
};
static_assert(sizeof(ResultFrame) == 24);
inline constexpr std::uint16_t kFrameLast = 1;
// kCounted only: the frame is followed by a std::uint32_t length and that many bytes of
// facts in the form of support/PageFactsCodec.h (at most kMaxEncodedFacts).
inline constexpr std::uint16_t kFrameFacts = 2;
// The file was opened: the frame is followed by a StampFrame, its statx taken on the
// descriptor before any byte was read (before the facts, when both come). Absent when
// the open failed or the statx could not tell all (a file system without them).
inline constexpr std::uint16_t kFrameStamp = 8;
struct StampFrame {
  std::uint64_t device;  // major << 32 | minor, as statx gives them
  std::uint64_t inode;
  std::int64_t size;
  std::int64_t mtimeNs;
  std::int64_t ctimeNs;
};
static_assert(sizeof(StampFrame) == 40);
// kCounted only: the count is known and the colour check is starting. The frame's facts
// have every page colour unknown; the answer for the same request (same sequence)
// follows when the check ends. A worker that ends before it (killed by the time limit,
// out of memory) leaves this frame as the file's answer: the check never costs a count.
inline constexpr std::uint16_t kFrameColourPending = 16;
// kReadError only: the file could not even be opened (the caller may have made its row
// without opening it, and a row for a file that cannot be opened shows size 0).
inline constexpr std::uint16_t kFrameNotOpened = 4;

// How a worker ends; the pool reads these (and any signal) to say what happened to
// the file it was counting.
enum ExitCode : int {
  kExitDone = 0,          // the pool closed the socket
  kExitUsage = 2,         // bad command line
  kExitProtocol = 3,      // a frame could not be read or written
  kExitAfterFailure = 4,  // the parser threw (its frame was sent); its state is not trusted
  kExitMemoryCap = 5,     // an allocation failed under the address-space cap; no frame
};

// Arguments: kCpuLimitOption SECONDS, the CPU time one file may take before the kernel
// ends the worker with SIGXCPU (a backstop to the pool's wall-clock limit).
inline constexpr const char* kCpuLimitOption = "--cpu-limit";

}  // namespace quorvel::worker
