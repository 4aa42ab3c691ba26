// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the PDF parser in a pool of quorvel-count-worker processes, so that a crash, hang
// or runaway allocation costs one file and never the caller. Each worker has a few files
// queued (it starts the next one without waiting for a round trip) and answers them in
// order, so a worker that dies is always charged with the first file it had not
// answered; the others go back to the queue. Each file ends as a CountOutcome that says
// what happened. Single-threaded: the caller drives it with WaitForProgress.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "count/Outcome.h"
#include "support/PageFacts.h"
#include "support/Spawn.h"
#include "support/UniqueFd.h"

namespace quorvel {

// More workers than this are refused: each may use up to its memory cap.
inline constexpr int kMaxJobs = 64;
// Files sent to one worker before its first answer comes back. A worker gets more only
// once it is down to half of that, so that requests and answers travel in batches. With
// as many workers as cores the caller shares a core with one of them: a few milliseconds
// of work in hand keep every worker busy through the caller's time slices (16 left them
// idle a tenth of a run).
inline constexpr int kFilesInFlightPerWorker = 64;

struct WorkerPoolOptions {
  std::string workerPath;  // the quorvel-count-worker program
  int jobs = 0;            // number of workers; 0 = number of cores (at most kMaxJobs)
  std::chrono::milliseconds timeout{60'000};  // wall-clock time per file
  // Wall-clock time for a worker to say it is ready (at least `timeout`): a slow machine
  // must not make a short --timeout look like a parser that cannot run.
  std::chrono::milliseconds startTimeout{30'000};
  // Address space per worker; 0 = DefaultMemoryLimit(jobs). Not applied in sanitizer
  // builds, whose shadow memory needs far more address space.
  unsigned long long memoryLimit = 0;
  // CPU seconds per file, the kernel's backstop when nobody watches the clock;
  // 0 = the timeout rounded up, plus one second.
  long cpuSeconds = 0;
  int maxFailedStarts = 3;  // in a row for one worker; then the pool goes on without it
};

class WorkerPool {
 public:
  using Ticket = std::uint64_t;

  explicit WorkerPool(WorkerPoolOptions options);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Jobs() const { return static_cast<int>(workers_.size()); }
  // How many files can be under way at once (every worker's queue full).
  int Capacity() const { return Jobs() * kFilesInFlightPerWorker; }

  // Queues a path for the parser. It is sent to a worker at once when one is idle, else
  // by the next WaitForProgress. `wanted` says which page facts the outcome should carry.
  Ticket Submit(std::string path, FactsWanted wanted = 0);
  bool IsDone(Ticket ticket) const { return results_.count(ticket) != 0; }
  // The outcome of a finished ticket; forgets it.
  CountOutcome Take(Ticket ticket);
  // The caller no longer wants this ticket's result.
  void Abandon(Ticket ticket);
  // Tickets submitted and neither taken nor abandoned.
  size_t Outstanding() const { return outstanding_; }

  // Starts every worker that is not running, so that their parsers get ready while the
  // caller still gathers files (otherwise they start with the first file).
  void StartWorkers();

  // Moves work along for at most `timeoutMs`; returns as soon as a result arrived or a
  // signal interrupted the wait. 0 never waits: it takes what is there and returns.
  void WaitForProgress(int timeoutMs);
  // What a caller with an event loop of its own waits on before it calls
  // WaitForProgress(0): the sockets answers come on, those with requests still to
  // write, and the time until the nearest time limit (-1: none).
  void WakeupSources(std::vector<int>& readable, std::vector<int>& writable, int& timeoutMs) const;
  // Workers whose every file in flight was abandoned are ended and started afresh, so
  // that the next files do not wait behind work nobody wants.
  void DropAbandonedWork();
  // Workers counting a file that was abandoned are ended and started afresh at once;
  // the files they held for later go back to the front of the queue, in their order.
  // For a caller that goes on counting: an abandoned file may never end by itself.
  void GiveUpAbandoned();
  // True once no worker can run at all: every file then ends kParserUnavailable.
  bool Unavailable() const { return unavailable_; }
  // "<worker path>: <why the last start failed>", for the one message that says so.
  const std::string& UnavailableReason() const { return lastStartFailure_; }
  // Workers that are running (for tests: a pool that lost some still counts).
  int Running() const;

  static int DefaultJobs();
  // The smaller of 2 GiB and the machine's memory shared among jobs + 1 processes.
  static unsigned long long DefaultMemoryLimit(int jobs);
  static unsigned long long MemoryLimitFor(int jobs, unsigned long long memTotal);

 private:
  struct Request {
    Ticket ticket = 0;
    std::string path;
    FactsWanted wanted = 0;
  };
  struct Worker {
    ChildProcess process;
    UniqueFd socket;
    bool ready = false;    // its start frame arrived
    bool retired = false;  // failed to start too often: the pool goes on without it
    int failedStarts = 0;
    // Sent and not answered, oldest first: the front one is being counted.
    std::deque<Request> inFlight;
    std::uint64_t sequence = 0;                      // of the last answer
    std::chrono::steady_clock::time_point deadline;  // for the front file, or for the start
    std::string input;
    // Requests not yet taken by the socket: written as it drains, never waited for,
    // so one worker stuck on a file cannot hold the caller in a write.
    std::string output;
    // The requests in flight whose bytes are not all written yet (at the back).
    size_t unsent = 0;
    std::deque<size_t> unsentLengths;
    // The front file's count, sent before its colour check: its answer if the worker
    // ends before the check does.
    std::unique_ptr<CountOutcome> counted;
    bool Busy() const { return !inFlight.empty(); }
  };
  enum class Ending { kClosed, kTimeLimit, kBadFrame };

  bool Start(Worker& worker);
  // A worker that ends or starts afresh: nothing half read or half written is kept.
  void ForgetExchange(Worker& worker);
  void StartFailed(Worker& worker, const std::string& reason);
  void Dispatch();
  void Send(Worker& worker, size_t count);
  // Writes what the socket takes now; false when the worker is gone.
  bool Flush(Worker& worker);
  void Requeue(std::deque<Request>& requests);
  bool ReadFrames(Worker& worker);
  void WorkerEnded(Worker& worker, Ending ending);
  void Finish(Ticket ticket, CountOutcome outcome);
  void FinishUnparsed(const Request& request);
  void CheckStillAvailable();

  WorkerPoolOptions options_;
  std::vector<Worker> workers_;
  std::deque<Request> queue_;
  std::unordered_map<Ticket, CountOutcome> results_;
  std::unordered_set<Ticket> abandoned_;
  Ticket nextTicket_ = 1;
  size_t outstanding_ = 0;
  bool unavailable_ = false;
  std::string lastStartFailure_;
};

}  // namespace quorvel
