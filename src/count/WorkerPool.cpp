// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/WorkerPool.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "count/WorkerProtocol.h"
#include "support/PageFactsCodec.h"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

// Descriptors kept free for everything else (the signature test opens each file, the
// Reader launch needs a few): a pool that would take them runs with fewer workers.
constexpr int kDescriptorReserve = 8;
// A worker that closed its socket is ending; this is how long it gets to do so.
constexpr int kExitGraceMs = 1000;
constexpr unsigned long long kMaxMemoryLimit = 2ULL << 30;

bool IsSanitizerBuild() {
#ifdef QUORVEL_SANITIZE
  return true;
#else
  return false;
#endif
}

int HighestUsableDescriptor() {
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - 1 - kDescriptorReserve;
}

unsigned long long ReadMemTotal() {
  FILE* meminfo = std::fopen("/proc/meminfo", "re");
  if (meminfo == nullptr) return 0;
  unsigned long long kib = 0;
  char line[256];
  while (std::fgets(line, sizeof line, meminfo) != nullptr) {
    if (std::sscanf(line, "MemTotal: %llu kB", &kib) == 1) break;
  }
  std::fclose(meminfo);
  return kib * 1024;
}

// What a worker's end says about the file it was counting.
CountOutcome OutcomeOfEnding(bool overTime, bool badFrame, const ExitStatus& status) {
  if (overTime || status.KilledBy(SIGXCPU)) return CountOutcome::Of(OutcomeKind::kTimedOut);
  if (!badFrame && status.Exited(worker::kExitMemoryCap)) {
    return CountOutcome::Of(OutcomeKind::kMemoryCap);
  }
  return CountOutcome::Of(OutcomeKind::kCrashed);
}

}  // namespace

int WorkerPool::DefaultJobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(n), 1, kMaxJobs);
}

unsigned long long WorkerPool::MemoryLimitFor(int jobs, unsigned long long memTotal) {
  if (memTotal == 0) return kMaxMemoryLimit;
  return std::min(kMaxMemoryLimit, memTotal / static_cast<unsigned long long>(jobs + 1));
}

unsigned long long WorkerPool::DefaultMemoryLimit(int jobs) {
  return MemoryLimitFor(jobs, ReadMemTotal());
}

WorkerPool::WorkerPool(WorkerPoolOptions options) : options_(std::move(options)) {
  const int jobs = std::clamp(options_.jobs > 0 ? options_.jobs : DefaultJobs(), 1, kMaxJobs);
  if (options_.memoryLimit == 0) options_.memoryLimit = DefaultMemoryLimit(jobs);
  // A worker cannot raise its limit above the hard one it inherits (it would not start
  // at all): the lower of the two holds.
  struct rlimit inherited {};
  if (::getrlimit(RLIMIT_AS, &inherited) == 0 && inherited.rlim_max != RLIM_INFINITY) {
    options_.memoryLimit = std::min<unsigned long long>(options_.memoryLimit, inherited.rlim_max);
  }
  if (options_.cpuSeconds <= 0) {
    options_.cpuSeconds =
        static_cast<long>(std::chrono::ceil<std::chrono::seconds>(options_.timeout).count()) + 1;
  }
  workers_.resize(static_cast<size_t>(jobs));
}

WorkerPool::~WorkerPool() {
  // Closed sockets let idle workers end by themselves, all at once; busy ones are killed.
  for (Worker& w : workers_) w.socket.Reset();
  for (Worker& w : workers_) {
    if (!w.process.Running()) continue;
    if (w.Busy() || !w.ready) {
      w.process.KillAndReap();
    } else {
      w.process.ReapWithin(100);
    }
  }
}

int WorkerPool::Running() const {
  return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                        [](const Worker& w) { return w.process.Running(); }));
}

void WorkerPool::ForgetExchange(Worker& worker) {
  worker.ready = false;
  worker.input.clear();
  worker.output.clear();
  worker.unsent = 0;
  worker.unsentLengths.clear();
  worker.counted.reset();
}

bool WorkerPool::Start(Worker& worker) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    StartFailed(worker, std::strerror(errno));
    return false;
  }
  UniqueFd parentEnd(fds[0]);
  UniqueFd childEnd(fds[1]);
  if (std::max(fds[0], fds[1]) > HighestUsableDescriptor()) {
    StartFailed(worker, std::strerror(EMFILE));
    return false;
  }

  SpawnOptions spawn;
  spawn.argv = {options_.workerPath, worker::kCpuLimitOption, std::to_string(options_.cpuSeconds)};
  spawn.descriptors = {{0, -1}, {1, -1}, {worker::kWorkerFd, childEnd.get()}};
  // Ctrl+C is for the program that started us; it ends the workers itself.
  spawn.ignoredSignals = {SIGINT};
  spawn.limits.emplace_back(RLIMIT_CORE, 0);
  if (!IsSanitizerBuild()) spawn.limits.emplace_back(RLIMIT_AS, options_.memoryLimit);
  spawn.dieWithParent = true;
  SpawnResult started = Spawn(spawn);
  if (started.error != 0) {
    StartFailed(worker, std::strerror(started.error));
    return false;
  }

  worker.process = std::move(started.child);
  worker.socket = std::move(parentEnd);
  worker.inFlight.clear();
  worker.sequence = 0;
  ForgetExchange(worker);
  worker.deadline = Clock::now() + std::max(options_.timeout, options_.startTimeout);
  return true;
}

void WorkerPool::StartWorkers() {
  if (unavailable_) return;
  for (Worker& w : workers_) {
    if (!w.retired && !w.process.Running()) Start(w);
  }
}

void WorkerPool::StartFailed(Worker& worker, const std::string& reason) {
  lastStartFailure_ =
      (options_.workerPath.empty() ? std::string("quorvel-count-worker") : options_.workerPath) +
      ": " + reason;
  if (++worker.failedStarts >= options_.maxFailedStarts) worker.retired = true;
  CheckStillAvailable();
}

void WorkerPool::CheckStillAvailable() {
  if (unavailable_) return;
  if (!std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.retired; })) {
    return;
  }
  // Not one worker can run: no file is to blame, and none can be counted.
  unavailable_ = true;
  std::deque<Request> queued = std::move(queue_);
  queue_.clear();
  for (const Request& r : queued) FinishUnparsed(r);
}

void WorkerPool::FinishUnparsed(const Request& request) {
  // The worker tests the signature; without one, a file that is not a PDF file or
  // cannot be read still says so here. Only a PDF file needs the parser.
  const long early = CheckPdfSignature(request.path);
  Finish(request.ticket,
         early != 0 ? OutcomeFromCode(early) : CountOutcome::Of(OutcomeKind::kParserUnavailable));
}

WorkerPool::Ticket WorkerPool::Submit(std::string path, FactsWanted wanted) {
  const Ticket ticket = nextTicket_++;
  if (unavailable_ && outstanding_ == 0) {
    // A new batch after the parser was found unavailable: try again, it may be back.
    unavailable_ = false;
    for (Worker& w : workers_) {
      w.retired = false;
      w.failedStarts = 0;
    }
  }
  ++outstanding_;
  if (unavailable_) {
    FinishUnparsed(Request{ticket, std::move(path), wanted});
  } else if (path.find('\0') != std::string::npos) {
    // No file has such a name, and the request could not carry it.
    Finish(ticket, CountOutcome::Of(OutcomeKind::kReadError));
  } else {
    queue_.push_back(Request{ticket, std::move(path), wanted & worker::kRequestFactsMask});
    // An idle worker starts at once; busy ones get the queue in one write when the
    // caller next waits.
    if (std::any_of(workers_.begin(), workers_.end(),
                    [](const Worker& w) { return !w.retired && !w.Busy(); })) {
      Dispatch();
    }
  }
  return ticket;
}

CountOutcome WorkerPool::Take(Ticket ticket) {
  auto it = results_.find(ticket);
  if (it == results_.end()) return CountOutcome::Of(OutcomeKind::kCrashed);
  const CountOutcome outcome = it->second;
  results_.erase(it);
  --outstanding_;
  return outcome;
}

void WorkerPool::Abandon(Ticket ticket) {
  if (results_.erase(ticket) != 0) {
    --outstanding_;
    return;
  }
  auto queued = std::find_if(queue_.begin(), queue_.end(),
                             [&](const Request& r) { return r.ticket == ticket; });
  if (queued != queue_.end()) {
    queue_.erase(queued);
    --outstanding_;
    return;
  }
  // In flight: the result is dropped when it arrives.
  if (abandoned_.insert(ticket).second) --outstanding_;
}

void WorkerPool::Finish(Ticket ticket, CountOutcome outcome) {
  if (abandoned_.erase(ticket) != 0) return;
  results_[ticket] = outcome;
}

void WorkerPool::Send(Worker& worker, size_t count) {
  // Each request is the facts byte, the path and a NUL; they go out together as far as
  // the socket takes them, and the rest when it has room.
  if (worker.ready && !worker.Busy()) worker.deadline = Clock::now() + options_.timeout;
  for (size_t i = 0; i < count; ++i) {
    Request& request = queue_.front();
    worker.output.push_back(static_cast<char>(worker::kRequestFactsBase + request.wanted));
    worker.output += request.path;
    worker.output.push_back('\0');
    worker.unsentLengths.push_back(request.path.size() + 2);
    ++worker.unsent;
    worker.inFlight.push_back(std::move(request));
    queue_.pop_front();
  }
  Flush(worker);
}

bool WorkerPool::Flush(Worker& worker) {
  size_t written = 0;
  while (written < worker.output.size()) {
    const ssize_t n = ::send(worker.socket.get(), worker.output.data() + written,
                             worker.output.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The worker is gone. Its last answers may still wait in the socket: the reading
    // side takes them and then hears the end, so each file gets its own answer and the
    // files it never had in full go back to the queue.
    worker.output.clear();
    return false;
  }
  worker.output.erase(0, written);
  while (written > 0 && !worker.unsentLengths.empty()) {
    size_t& front = worker.unsentLengths.front();
    const size_t used = std::min(front, written);
    front -= used;
    written -= used;
    if (front == 0) {
      worker.unsentLengths.pop_front();
      --worker.unsent;
    }
  }
  return true;
}

void WorkerPool::Requeue(std::deque<Request>& requests) {
  while (!requests.empty()) {
    queue_.push_front(std::move(requests.back()));
    requests.pop_back();
  }
}

void WorkerPool::Dispatch() {
  if (queue_.empty() || unavailable_) return;
  // Shares dealt one file at a time, least loaded worker first, so that a few files
  // spread over every worker; then each worker's share goes in one write.
  const size_t depth = kFilesInFlightPerWorker;
  // Most calls come while every worker is well supplied: nothing to deal.
  if (std::none_of(workers_.begin(), workers_.end(), [depth](const Worker& w) {
        return !w.retired && w.inFlight.size() <= depth / 2;
      })) {
    return;
  }
  std::vector<size_t> share(workers_.size(), 0);
  size_t left = queue_.size();
  for (size_t level = 0; level < depth && left > 0; ++level) {
    for (size_t i = 0; i < workers_.size() && left > 0; ++i) {
      const Worker& w = workers_[i];
      if (w.retired || w.inFlight.size() > depth / 2 || w.inFlight.size() + share[i] != level) {
        continue;
      }
      ++share[i];
      --left;
    }
  }
  for (size_t i = 0; i < workers_.size(); ++i) {
    if (queue_.empty() || unavailable_) return;
    Worker& w = workers_[i];
    if (share[i] == 0 || w.retired) continue;
    if (!w.process.Running() && !Start(w)) continue;
    Send(w, std::min(share[i], queue_.size()));
  }
}

void WorkerPool::WorkerEnded(Worker& worker, Ending ending) {
  worker.socket.Reset();
  // A worker that closed its socket is exiting: its status says why. Otherwise it is
  // ended here (over time, or it said something that breaks the contract).
  const ExitStatus status = ending == Ending::kClosed ? worker.process.ReapWithin(kExitGraceMs)
                                                      : worker.process.KillAndReap();
  const bool wasReady = worker.ready;
  const std::unique_ptr<CountOutcome> counted = std::move(worker.counted);
  std::deque<Request> unanswered = std::move(worker.inFlight);
  // A file whose request it never had in full cannot be the one it was counting.
  const bool frontSent = unanswered.size() > worker.unsent;
  worker.inFlight.clear();
  ForgetExchange(worker);
  if (!wasReady) {
    // It never got as far as reading a request: the files go back to the queue.
    Requeue(unanswered);
    StartFailed(worker, ending == Ending::kTimeLimit
                            ? "it did not start in time"
                            : "it ended before it was ready (" + status.Describe() + ")");
    return;
  }
  if (!frontSent) {
    Requeue(unanswered);
    return;
  }
  if (!unanswered.empty()) {
    // Answers come in order: the first file not answered is the one it was counting.
    const Ticket lost = unanswered.front().ticket;
    unanswered.pop_front();
    Requeue(unanswered);
    // A file whose count came before its colour check keeps it, whatever ended the check.
    Finish(lost, counted ? std::move(*counted)
                         : OutcomeOfEnding(ending == Ending::kTimeLimit,
                                           ending == Ending::kBadFrame, status));
  }
}

bool WorkerPool::ReadFrames(Worker& worker) {
  char buffer[4096];
  ssize_t n;
  do {
    n = ::recv(worker.socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    WorkerEnded(worker, Ending::kClosed);
    return false;
  }
  worker.input.append(buffer, static_cast<size_t>(n));
  bool broken = false;
  size_t used = 0;
  while (!broken && worker.input.size() - used >= sizeof(worker::ResultFrame)) {
    worker::ResultFrame frame;
    std::memcpy(&frame, worker.input.data() + used, sizeof frame);
    if (frame.magic != worker::kFrameMagic) {
      broken = true;
      break;
    }
    // A stamp and facts follow their frame: the frame waits until all are here. The facts'
    // length is checked before anything is kept, so a lying worker is ended, never
    // trusted with memory. Facts well framed but not sound (a size past any paper, pages
    // past the count) are facts not read: they never cost the file its count.
    std::shared_ptr<const PageFacts> facts;
    std::optional<FileStamp> stamp;
    size_t frameBytes = sizeof frame;
    if ((frame.flags & worker::kFrameStamp) != 0) {
      worker::StampFrame wire;
      if (worker.input.size() - used < frameBytes + sizeof wire) break;
      std::memcpy(&wire, worker.input.data() + used + frameBytes, sizeof wire);
      frameBytes += sizeof wire;
      stamp = FileStamp{wire.device, wire.inode, wire.size, wire.mtimeNs, wire.ctimeNs};
    }
    if ((frame.flags & worker::kFrameFacts) != 0) {
      std::uint32_t length = 0;
      if (worker.input.size() - used < frameBytes + sizeof length) break;
      std::memcpy(&length, worker.input.data() + used + frameBytes, sizeof length);
      if (length > kMaxEncodedFacts ||
          static_cast<worker::Verdict>(frame.verdict) != worker::Verdict::kCounted) {
        broken = true;
        break;
      }
      const size_t factsAt = frameBytes + sizeof length;
      frameBytes = factsAt + length;
      if (worker.input.size() - used < frameBytes) break;
      std::optional<PageFacts> decoded =
          DecodePageFacts(std::string_view(worker.input.data() + used + factsAt, length),
                          UnsoundFact::kUnread, frame.pages);
      if (!decoded) {
        broken = true;
        break;
      }
      facts = std::make_shared<const PageFacts>(std::move(*decoded));
    }
    used += frameBytes;
    if (frame.sequence == 0 && !worker.ready) {
      worker.ready = true;
      worker.failedStarts = 0;
      worker.deadline = Clock::now() + options_.timeout;
      continue;
    }
    if (!worker.Busy() || frame.sequence != worker.sequence + 1) {
      broken = true;
      break;
    }
    CountOutcome outcome;
    switch (static_cast<worker::Verdict>(frame.verdict)) {
      case worker::Verdict::kCounted:
        outcome = frame.pages >= 0 && frame.pages <= LONG_MAX
                      ? CountOutcome::Counted(static_cast<long>(frame.pages))
                      : CountOutcome::Of(OutcomeKind::kDamaged);
        break;
      case worker::Verdict::kDamaged: outcome = CountOutcome::Of(OutcomeKind::kDamaged); break;
      case worker::Verdict::kPasswordRequired:
        outcome = CountOutcome::Of(OutcomeKind::kPasswordRequired);
        break;
      case worker::Verdict::kNotPdf: outcome = CountOutcome::Of(OutcomeKind::kNotPdf); break;
      case worker::Verdict::kReadError:
        outcome = CountOutcome::Of(OutcomeKind::kReadError);
        outcome.notOpened = (frame.flags & worker::kFrameNotOpened) != 0;
        break;
      default: WorkerEnded(worker, Ending::kBadFrame); return false;
    }
    if (facts != nullptr && outcome.IsCounted()) outcome.facts = std::move(facts);
    outcome.stamp = stamp;
    if ((frame.flags & worker::kFrameColourPending) != 0) {
      // The count ahead of the colour check: one per file, and never the worker's last word.
      if (!outcome.IsCounted() || worker.counted || (frame.flags & worker::kFrameLast) != 0) {
        broken = true;
        break;
      }
      worker.counted = std::make_unique<CountOutcome>(std::move(outcome));
      continue;
    }
    worker.counted.reset();
    worker.sequence = frame.sequence;
    const Ticket ticket = worker.inFlight.front().ticket;
    worker.inFlight.pop_front();
    Finish(ticket, outcome);
    // A worker that ends after this frame gets no further file; the files queued behind
    // this one go back to the queue.
    if ((frame.flags & worker::kFrameLast) != 0) {
      WorkerEnded(worker, Ending::kClosed);
      return false;
    }
    // The next file starts now, and gets its own time.
    if (worker.Busy()) worker.deadline = Clock::now() + options_.timeout;
  }
  worker.input.erase(0, used);
  if (broken) {
    WorkerEnded(worker, Ending::kBadFrame);
    return false;
  }
  return true;
}

void WorkerPool::WaitForProgress(int timeoutMs) {
  Dispatch();
  const auto until = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  const size_t resultsBefore = results_.size();
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Worker*> owners;
    auto wake = until;
    for (Worker& w : workers_) {
      if (!w.socket) continue;
      if (!w.Busy() && w.ready) continue;  // idle workers say nothing
      const short events = static_cast<short>(POLLIN | (w.output.empty() ? 0 : POLLOUT));
      fds.push_back(pollfd{w.socket.get(), events, 0});
      owners.push_back(&w);
      wake = std::min(wake, w.deadline);
    }
    if (fds.empty()) return;
    const auto now = Clock::now();
    const int waitMs =
        wake <= now
            ? 0
            : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());
    if (::poll(fds.data(), fds.size(), waitMs) < 0) {
      // Interrupted: the caller may have a stop to look at.
      return;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      Worker& w = *owners[i];
      // Answers first: a worker that ended may have answered files before it did.
      if ((fds[i].revents & ~POLLOUT) != 0 && w.socket && !ReadFrames(w)) continue;
      if ((fds[i].revents & POLLOUT) != 0 && w.socket) Flush(w);
    }
    const auto after = Clock::now();
    for (Worker& w : workers_) {
      if (w.socket && (w.Busy() || !w.ready) && after >= w.deadline) {
        WorkerEnded(w, Ending::kTimeLimit);
      }
    }
    Dispatch();
    if (results_.size() != resultsBefore || after >= until || unavailable_) return;
  }
}

void WorkerPool::WakeupSources(std::vector<int>& readable, std::vector<int>& writable,
                               int& timeoutMs) const {
  auto wake = Clock::time_point::max();
  for (const Worker& w : workers_) {
    if (!w.socket || (!w.Busy() && w.ready)) continue;
    readable.push_back(w.socket.get());
    if (!w.output.empty()) writable.push_back(w.socket.get());
    wake = std::min(wake, w.deadline);
  }
  if (!queue_.empty() && !unavailable_) {
    // Files wait for a worker to have room: looked at again soon in any case.
    wake = std::min(wake, Clock::now() + std::chrono::milliseconds(50));
  }
  if (wake == Clock::time_point::max()) {
    timeoutMs = -1;
    return;
  }
  const auto now = Clock::now();
  // A time limit of years is honoured by waking now and then, never by a wrapped wait.
  timeoutMs = wake <= now ? 0
                          : static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                                std::chrono::ceil<std::chrono::milliseconds>(wake - now).count(),
                                std::numeric_limits<int>::max()));
}

void WorkerPool::GiveUpAbandoned() {
  for (Worker& w : workers_) {
    // The file at the front is the one it counts now, or the first it will count once
    // it is ready: either way the worker would spend its time on it.
    if (!w.socket || !w.Busy() || abandoned_.count(w.inFlight.front().ticket) == 0) continue;
    std::deque<Request> kept;
    for (Request& r : w.inFlight) {
      if (abandoned_.erase(r.ticket) == 0) kept.push_back(std::move(r));
    }
    w.inFlight.clear();
    w.socket.Reset();
    w.process.KillAndReap();
    ForgetExchange(w);
    Requeue(kept);
    Start(w);
  }
  Dispatch();
}

void WorkerPool::DropAbandonedWork() {
  for (Worker& w : workers_) {
    if (!w.socket || !w.Busy()) continue;
    const bool allAbandoned =
        std::all_of(w.inFlight.begin(), w.inFlight.end(),
                    [this](const Request& r) { return abandoned_.count(r.ticket) != 0; });
    if (!allAbandoned) continue;
    for (const Request& r : w.inFlight) abandoned_.erase(r.ticket);
    w.inFlight.clear();
    w.socket.Reset();
    w.process.KillAndReap();
    ForgetExchange(w);
    // Started again at once, so that its parser is ready for the next run's files.
    Start(w);
  }
}

}  // namespace quorvel
