// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/UniqueFd.h"

// Starts a program by fork and exec, and learns of a failed exec through a close-on-exec pipe: the
// child writes its errno there, while a successful exec closes the pipe and the parent reads end
// of file. Spawn prepares a ChildPlan before the fork, and RunChild then applies signals, limits
// and descriptors in an order its later steps rely on. The ChildProcess handed back owns the pid
// and forgets it once reaped, so a number the kernel may have reused is never killed or waited
// for.
extern char** environ;

namespace quorvel {

ExitStatus ExitStatus::FromWaitStatus(int status) {
  if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
  return {false, WIFEXITED(status) ? WEXITSTATUS(status) : 0};
}

std::string ExitStatus::Describe() const {
  if (!signaled) return "exit status " + std::to_string(value);
  std::string text = "signal " + std::to_string(value);
  if (const char* name = ::strsignal(value)) text += std::string(" (") + name + ")";
  return text;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended first; overwriting its pid would leave nobody to reap it.
    if (Running()) KillAndReap();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (Running()) KillAndReap();
}

std::optional<ExitStatus> ChildProcess::TryReap() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // Zero under WNOHANG means the child is still running, so pid_ stays for a later call.
  if (r == 0) return std::nullopt;
  pid_ = -1;
  if (r < 0) return ExitStatus{};  // reaped elsewhere: nothing more to learn
  return ExitStatus::FromWaitStatus(status);
}

ExitStatus ChildProcess::ReapWithin(int graceMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (;;) {
    if (std::optional<ExitStatus> status = TryReap()) return *status;
    // The clock is read after TryReap, so even a grace of 0 gives a child that has already ended
    // its own status instead of a kill.
    if (std::chrono::steady_clock::now() >= until) return KillAndReap();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

ExitStatus ChildProcess::KillAndReap() {
  if (pid_ <= 0) return {};
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  return r < 0 ? ExitStatus{} : ExitStatus::FromWaitStatus(status);
}

namespace {

// Everything the child needs, prepared before fork: between fork and exec only
// async-signal-safe calls are allowed, so nothing there may allocate.
struct ChildPlan {
  // Points into the strings of SpawnOptions, which must stay unchanged until the exec; a null
  // pointer ends the list.
  std::vector<char*> argv;
  std::vector<std::pair<int, int>> descriptors;  // {child, parent}
  int nullFd = -1;
  // Starts at 2, so that 0, 1 and 2 always lie below the range that RunChild closes.
  int highestTarget = 2;
  const SpawnOptions* options = nullptr;
  pid_t parent = 0;
  int errorPipe = -1;
};

[[noreturn]] void ChildFails(int errorPipe) {
  // Saved first, because the write may change errno.
  const int error = errno;
  ssize_t ignored = ::write(errorPipe, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

void CloseFrom(int first, int last) {
  for (int fd = first; fd <= last; ++fd) ::close(fd);
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
  const SpawnOptions& options = *plan.options;
  // The first number above all targets: with targets 0, 1 and 5 it is 6. The error pipe and the
  // temporary copies live from here up.
  const int base = plan.highestTarget + 1;
  // The pipe that reports a failed exec must stay clear of the targets.
  int errorPipe = plan.errorPipe;
  if (errorPipe < base) errorPipe = ::fcntl(errorPipe, F_DUPFD_CLOEXEC, base);
  if (errorPipe < 0) ::_exit(127);
  // Signals: every disposition back to default (or ignored on request), nothing blocked.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int ignored : options.ignoredSignals) {
      if (ignored == sig) action.sa_handler = SIG_IGN;
    }
    ::sigaction(sig, &action, nullptr);
  }
  if (options.dieWithParent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ChildFails(errorPipe);
    // The parent may have died before the line above: then nobody would ever end us.
    if (::getppid() != plan.parent) ::_exit(127);
  }
  if (options.newProcessGroup && ::setpgid(0, 0) != 0) ChildFails(errorPipe);
  for (const auto& [resource, value] : options.limits) {
    const struct rlimit limit { value, value };
    if (::setrlimit(resource, &limit) != 0) ChildFails(errorPipe);
  }

  // Move every source above the targets first, so no dup2 overwrites a later source.
  int moved[64];
  const size_t count = std::min<size_t>(plan.descriptors.size(), 64);
  for (size_t i = 0; i < count; ++i) {
    const int source = plan.descriptors[i].second < 0 ? plan.nullFd : plan.descriptors[i].second;
    // With {3, 4} and {4, 3}, a direct dup2 onto 3 would destroy the source of the second pair.
    // The copies also lie above the error pipe, so one range further down closes them all.
    moved[i] = ::fcntl(source, F_DUPFD_CLOEXEC, std::max(base, errorPipe + 1));
    if (moved[i] < 0) ChildFails(errorPipe);
  }
  for (size_t i = 0; i < count; ++i) {
    // dup2 leaves close-on-exec off on the target, so the targets survive the exec although the
    // copies would not.
    if (::dup2(moved[i], plan.descriptors[i].first) < 0) ChildFails(errorPipe);
  }
  // Descriptors between 3 and the highest target that were not asked for.
  for (int fd = 3; fd <= plan.highestTarget; ++fd) {
    bool wanted = false;
    for (size_t i = 0; i < count; ++i) wanted = wanted || plan.descriptors[i].first == fd;
    if (!wanted && fd != errorPipe) ::close(fd);
  }
  // Everything above the targets, except the pipe that reports a failed exec (it closes
  // itself on exec).
  CloseFrom(base, errorPipe - 1);
  // This also closes the temporary copies, which have done their work. Where the kernel refuses
  // close_range, they are closed one at a time, with a cap that keeps an unlimited RLIMIT_NOFILE
  // within an int.
  if (::syscall(SYS_close_range, static_cast<unsigned>(errorPipe + 1), ~0U, 0U) != 0) {
    struct rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    CloseFrom(errorPipe + 1, static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20)));
  }

  sigset_t none;
  // The mask survives an exec, so without this the new program would start with the signals Spawn
  // blocked. It comes after the dispositions are reset, so none of our handlers can run here.
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.argv[0], plan.argv.data(), environ);
  // execve returns only when it has failed.
  ChildFails(errorPipe);
}

}  // namespace

SpawnResult Spawn(const SpawnOptions& options) {
  SpawnResult result;
  // 64 is the size of the fixed array in RunChild, which cannot allocate one to fit.
  if (options.argv.empty() || options.argv[0].empty() || options.descriptors.size() > 64) {
    result.error = options.argv.empty() || options.argv[0].empty() ? ENOENT : EINVAL;
    return result;
  }
  ChildPlan plan;
  plan.options = &options;
  plan.parent = ::getpid();
  for (const std::string& arg : options.argv) plan.argv.push_back(const_cast<char*>(arg.c_str()));
  plan.argv.push_back(nullptr);
  plan.descriptors = options.descriptors;
  UniqueFd nullFd;
  for (const auto& [child, parent] : options.descriptors) {
    plan.highestTarget = std::max(plan.highestTarget, child);
    // One /dev/null serves every descriptor that asks for it.
    if (parent < 0 && !nullFd) nullFd.Reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
  }
  if (std::any_of(options.descriptors.begin(), options.descriptors.end(),
                  [](const auto& d) { return d.second < 0; }) &&
      !nullFd) {
    result.error = errno;
    return result;
  }
  plan.nullFd = nullFd.get();

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  plan.errorPipe = writeEnd.get();

  // No handler of ours may run in the child before its dispositions are reset.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  if (pid == 0) RunChild(plan);
  // Kept before a later call can change errno.
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) {
    result.error = forkError;
    return result;
  }
  result.child = ChildProcess(pid);
  // While the parent holds a write end, its read below would never see end of file after a
  // successful exec and would wait forever.
  writeEnd.Reset();

  int childError = 0;
  ssize_t n;
  do {
    n = ::read(readEnd.get(), &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  // A whole int means the child reported a failed step and is on its way out, so it is reaped
  // here. At end of file `n` is 0 and the child is left running.
  if (n == static_cast<ssize_t>(sizeof childError)) {
    result.child.KillAndReap();
    result.error = childError;
  }
  return result;
}

int OpenExitDescriptor(const ChildProcess& child) {
  if (!child.Running()) return -1;
  return static_cast<int>(::syscall(SYS_pidfd_open, child.Pid(), 0U));
}

}  // namespace quorvel
