#include "count/WorkerPool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "count/WorkerProtocol.h"

extern char** environ;

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

void KillAndReap(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int WorkerPool::DefaultJobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

WorkerPool::WorkerPool(WorkerPoolOptions options) : options_(std::move(options)) {
  const int jobs = options_.jobs > 0 ? options_.jobs : DefaultJobs();
  workers_.resize(static_cast<size_t>(jobs));
}

WorkerPool::~WorkerPool() {
  // Closing the sockets lets idle workers end by themselves; busy ones are killed.
  for (Worker& w : workers_) Stop(w);
}

bool WorkerPool::Start(Worker& worker) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  UniqueFd parentEnd(fds[0]);
  UniqueFd childEnd(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childEnd.get(), worker::kWorkerFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string limit = std::to_string(options_.memoryLimit);
  std::vector<char*> argv{const_cast<char*>(options_.workerPath.c_str()),
                          const_cast<char*>("--mem-limit"), const_cast<char*>(limit.c_str()),
                          nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, options_.workerPath.c_str(), &actions, &attributes,
                               argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return false;

  worker.pid = pid;
  worker.socket = std::move(parentEnd);
  worker.ready = false;
  worker.busy = false;
  worker.sequence = 0;
  worker.input.clear();
  return true;
}

void WorkerPool::Stop(Worker& worker) {
  if (worker.pid <= 0) return;
  RequeueNext(worker);
  worker.socket.Reset();
  if (worker.busy || !worker.ready) {
    KillAndReap(worker.pid);
  } else {
    // An idle worker sees the closed socket and exits at once; give it a moment.
    for (int i = 0; i < 50; ++i) {
      pid_t r = ::waitpid(worker.pid, nullptr, WNOHANG);
      if (r == worker.pid || (r < 0 && errno != EINTR)) {
        worker.pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (worker.pid > 0) KillAndReap(worker.pid);
  }
  worker.pid = -1;
  worker.busy = false;
  worker.ready = false;
}

WorkerPool::Ticket WorkerPool::Submit(std::string path) {
  const Ticket ticket = nextTicket_++;
  ++outstanding_;
  if (broken_) {
    results_[ticket] = kParserFailed;
    return ticket;
  }
  queue_.push_back(Request{ticket, std::move(path)});
  Dispatch();
  return ticket;
}

long WorkerPool::Take(Ticket ticket) {
  auto it = results_.find(ticket);
  if (it == results_.end()) return kParserFailed;
  const long result = it->second;
  results_.erase(it);
  --outstanding_;
  return result;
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

void WorkerPool::Finish(Ticket ticket, long result) {
  if (abandoned_.erase(ticket) != 0) return;
  results_[ticket] = result;
}

void WorkerPool::FailEverything() {
  broken_ = true;
  for (Request& r : queue_) Finish(r.ticket, kParserFailed);
  queue_.clear();
}

namespace {

bool SendPath(int fd, const std::string& path) {
  std::string frame = path;
  frame.push_back('\0');
  const char* p = frame.data();
  size_t left = frame.size();
  while (left > 0) {
    ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WorkerPool::Send(Worker& worker, Request request) {
  if (!SendPath(worker.socket.get(), request.path)) {
    // The worker is gone before it took the file: the file is not to blame.
    queue_.push_front(std::move(request));
    WorkerDied(worker);
    return false;
  }
  worker.busy = true;
  worker.current = std::move(request);
  worker.deadline = Clock::now() + options_.timeout;
  return true;
}

bool WorkerPool::SendNext(Worker& worker) {
  Request request = std::move(queue_.front());
  queue_.pop_front();
  if (!SendPath(worker.socket.get(), request.path)) {
    // The worker died on the file it holds: that file is charged, this one goes back.
    queue_.push_front(std::move(request));
    WorkerDied(worker);
    return false;
  }
  worker.hasNext = true;
  worker.next = std::move(request);
  return true;
}

void WorkerPool::RequeueNext(Worker& worker) {
  if (!worker.hasNext) return;
  worker.hasNext = false;
  queue_.push_front(std::move(worker.next));
}

void WorkerPool::Dispatch() {
  for (Worker& w : workers_) {
    if (queue_.empty() || broken_) return;
    if (w.busy) {
      // Only a worker that has said it is ready gets a second file.
      if (w.ready && !w.hasNext && options_.inFlightPerWorker > 1) SendNext(w);
      continue;
    }
    if (w.pid <= 0 && !Start(w)) {
      if (++failedStarts_ >= options_.maxFailedStarts) FailEverything();
      continue;
    }
    Request request = std::move(queue_.front());
    queue_.pop_front();
    Send(w, std::move(request));
  }
}

void WorkerPool::WorkerDied(Worker& worker) {
  const bool beforeReady = !worker.ready;
  const bool wasBusy = worker.busy;
  Request lost = std::move(worker.current);
  RequeueNext(worker);  // never started: not to blame
  worker.socket.Reset();
  KillAndReap(worker.pid);
  worker.pid = -1;
  worker.busy = false;
  worker.ready = false;
  if (beforeReady) {
    // It never got as far as reading a request: put the file back and count a failed start.
    if (wasBusy) queue_.push_front(std::move(lost));
    if (++failedStarts_ >= options_.maxFailedStarts) FailEverything();
    return;
  }
  if (wasBusy) Finish(lost.ticket, kParserFailed);
}

bool WorkerPool::ReadFrames(Worker& worker) {
  char buffer[4096];
  ssize_t n;
  do {
    n = ::recv(worker.socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) return false;
  worker.input.append(buffer, static_cast<size_t>(n));
  while (worker.input.size() >= sizeof(worker::ResultFrame)) {
    worker::ResultFrame frame;
    std::memcpy(&frame, worker.input.data(), sizeof frame);
    worker.input.erase(0, sizeof frame);
    if (frame.magic != worker::kFrameMagic) return false;
    if (frame.sequence == 0 && !worker.ready) {
      worker.ready = true;
      failedStarts_ = 0;
      continue;
    }
    if (!worker.busy || frame.sequence != worker.sequence + 1) return false;
    worker.sequence = frame.sequence;
    worker.busy = false;
    const long pages = frame.pages >= 0 ? static_cast<long>(frame.pages) : kParserFailed;
    Finish(worker.current.ticket, pages);
    if (worker.hasNext && (frame.flags & worker::kFrameLast) == 0) {
      // The waiting file is the one being parsed now; its time starts now.
      worker.hasNext = false;
      worker.busy = true;
      worker.current = std::move(worker.next);
      worker.deadline = Clock::now() + options_.timeout;
    }
    // A worker that ends after this frame gets no further file.
    if ((frame.flags & worker::kFrameLast) != 0) {
      Stop(worker);
      return true;
    }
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
      if (w.pid <= 0) continue;
      if (!w.busy && w.ready) continue;  // idle workers say nothing
      fds.push_back(pollfd{w.socket.get(), POLLIN, 0});
      owners.push_back(&w);
      if (w.busy) wake = std::min(wake, w.deadline);
    }
    if (fds.empty()) return;
    const auto now = Clock::now();
    const int waitMs = wake <= now ? 0
                                   : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                                          wake - now)
                                                          .count());
    const int ready = ::poll(fds.data(), fds.size(), waitMs);
    if (ready < 0 && errno != EINTR) return;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      if (!ReadFrames(*owners[i])) WorkerDied(*owners[i]);
    }
    const auto after = Clock::now();
    for (Worker& w : workers_) {
      if (w.pid > 0 && w.busy && after >= w.deadline) WorkerDied(w);  // hung: kill, -5
    }
    Dispatch();
    if (results_.size() != resultsBefore || after >= until || broken_) return;
  }
}

}  // namespace quorvel
