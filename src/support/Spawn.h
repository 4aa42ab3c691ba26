// SPDX-License-Identifier: GPL-3.0-or-later
// Starting another program from an argument vector, never through a shell, with only
// the descriptors it is given; and the child process as an object that is reaped.
// The worker pool and the Reader launch both start their programs here.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// How a child ended.
struct ExitStatus {
  bool signaled = false;
  int value = 0;  // the exit code, or the signal number when signaled

  static ExitStatus FromWaitStatus(int status);
  bool Exited(int code) const { return !signaled && value == code; }
  bool KilledBy(int signal) const { return signaled && value == signal; }
  // "exit status 3", "signal 11 (Segmentation fault)".
  std::string Describe() const;
  bool operator==(const ExitStatus&) const = default;
};

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path; no PATH search
  // {child descriptor, parent descriptor}; a parent descriptor of -1 is /dev/null.
  // 0, 1 and 2 are inherited unless listed; every other descriptor is closed.
  std::vector<std::pair<int, int>> descriptors;
  std::vector<int> ignoredSignals;             // ignored in the child; every other signal default
  std::vector<std::pair<int, rlim_t>> limits;  // {RLIMIT_*, soft and hard value}
  bool dieWithParent = false;                  // SIGKILL when the parent ends
  bool newProcessGroup = false;                // out of the terminal's reach (Ctrl+C)
};

class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is killed and reaped: none outlives its owner by accident.
  ~ChildProcess();

  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }
  // The exit status if the child has ended (and is now reaped), else nothing.
  std::optional<ExitStatus> TryReap();
  // Waits up to `graceMs` for the child to end by itself, then kills it.
  ExitStatus ReapWithin(int graceMs);
  ExitStatus KillAndReap();
  // Leaves a running child alone (it is no longer ours to reap).
  void Release() { pid_ = -1; }

 private:
  pid_t pid_ = -1;
};

struct SpawnResult {
  ChildProcess child;
  int error = 0;  // errno of the failed step (fork, descriptors, exec); 0 = started
};

// The child has called exec (or failed to) when this returns.
SpawnResult Spawn(const SpawnOptions& options);

// A descriptor that turns readable when the child ends (a Linux pidfd; close-on-exec),
// for an event loop that must not wait; -1 where the kernel offers none. The caller
// closes it and still reaps the child (TryReap).
int OpenExitDescriptor(const ChildProcess& child);

}  // namespace quorvel
