// The contract between the worker pool and quorvel-count-worker: what travels over the
// socket on descriptor kWorkerFd, and how a worker ends.
#pragma once

#include <cstdint>

namespace quorvel::worker {

// The worker's end of its socket pair; stdin and stdout are /dev/null.
inline constexpr int kWorkerFd = 3;

// Request: the path's bytes followed by one NUL (a path cannot hold NUL).
// Result: one ResultFrame per request, in order. Before any result the worker sends
// a frame with sequence 0 to say it has started (its parser is ready).
inline constexpr std::uint32_t kFrameMagic = 0x51564331;  // "QVC1"

struct ResultFrame {
  std::uint32_t magic;
  std::uint32_t flags;     // kFrameLast: the worker ends after this frame
  std::uint64_t sequence;  // 1 for the first request, 2 for the next, ...
  std::int64_t pages;      // page count, or kParserUnusable
};
static_assert(sizeof(ResultFrame) == 24);
inline constexpr std::uint32_t kFrameLast = 1;

inline constexpr std::int64_t kParserUnusable = -5;

enum ExitCode : int {
  kExitDone = 0,         // the pool closed the socket
  kExitUsage = 2,        // bad command line
  kExitProtocol = 3,     // a frame could not be read or written
  kExitAfterFailure = 4, // the parser threw; the state is not trusted any more
};

}  // namespace quorvel::worker
