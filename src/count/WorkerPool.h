// Runs the PDF parser in a pool of quorvel-count-worker processes, one file in flight
// per worker, so that a crash, hang or runaway allocation costs one file (-5) and
// never the caller. Single-threaded: the caller drives it with WaitForProgress.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/UniqueFd.h"

namespace quorvel {

struct WorkerPoolOptions {
  std::string workerPath;  // the quorvel-count-worker program
  int jobs = 0;            // number of workers; 0 = number of cores
  std::chrono::milliseconds timeout{60'000};            // per file
  unsigned long long memoryLimit = 2ULL << 30;          // address space per worker
  int maxFailedStarts = 3;                              // in a row, then the pool gives up
  // Files sent to one worker before its result for the first arrives (1 or 2). The
  // second waits in the socket while the first is parsed, so the worker never idles
  // for a round trip; a crash is still charged to the file it was parsing (the first
  // without a result) and the waiting one goes back to the queue.
  int inFlightPerWorker = 2;
};

class WorkerPool {
 public:
  using Ticket = std::uint64_t;
  // Result of a file the parser could not handle (crash, hang, exhaustion, unusable).
  static constexpr long kParserFailed = -5;

  explicit WorkerPool(WorkerPoolOptions options);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Jobs() const { return static_cast<int>(workers_.size()); }
  int InFlightPerWorker() const { return options_.inFlightPerWorker > 1 ? 2 : 1; }

  // Queues a path for the parser.
  Ticket Submit(std::string path);
  bool IsDone(Ticket ticket) const { return results_.count(ticket) != 0; }
  // The result of a finished ticket (the page count or kParserFailed); forgets it.
  long Take(Ticket ticket);
  // The caller no longer wants this ticket's result.
  void Abandon(Ticket ticket);
  // Tickets submitted and neither taken nor abandoned.
  size_t Outstanding() const { return outstanding_; }

  // Moves work along for at most `timeoutMs`; returns as soon as a result arrived.
  void WaitForProgress(int timeoutMs);
  // True once workers failed to start maxFailedStarts times in a row; every file then
  // gets kParserFailed at once.
  bool Broken() const { return broken_; }

  static int DefaultJobs();

 private:
  struct Request {
    Ticket ticket;
    std::string path;
  };
  struct Worker {
    pid_t pid = -1;
    UniqueFd socket;
    bool ready = false;  // its start frame arrived
    bool busy = false;
    Request current;
    bool hasNext = false;  // a second request sent behind `current`
    Request next;
    std::uint64_t sequence = 0;
    std::chrono::steady_clock::time_point deadline;
    std::string input;
  };

  bool Start(Worker& worker);
  void Stop(Worker& worker);
  void Dispatch();
  bool Send(Worker& worker, Request request);
  bool SendNext(Worker& worker);
  void RequeueNext(Worker& worker);
  bool ReadFrames(Worker& worker);
  void WorkerDied(Worker& worker);
  void Finish(Ticket ticket, long result);
  void FailEverything();

  WorkerPoolOptions options_;
  std::vector<Worker> workers_;
  std::deque<Request> queue_;
  std::unordered_map<Ticket, long> results_;
  std::unordered_set<Ticket> abandoned_;
  Ticket nextTicket_ = 1;
  size_t outstanding_ = 0;
  int failedStarts_ = 0;
  bool broken_ = false;
};

}  // namespace quorvel
