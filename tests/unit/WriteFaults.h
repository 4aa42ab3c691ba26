// SPDX-License-Identifier: GPL-3.0-or-later
// Ways a write can fail after the program chose a file name, for tests of list files,
// reports and settings: each runs the attempt in a child process set up so that writing
// fails, and the child checks that the old file kept its bytes and that no temporary file
// was left beside it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "TestSupport.h"

namespace quorvel::test {

enum class WriteFault {
  kReadOnlyFolder,
  kFullFileSystem,
  kFileSizeLimit,
  // A file the user may write, in a folder that takes no new file: the old file could
  // only be emptied and rewritten, which a failure half way would lose.
  kWritableFileInReadOnlyFolder,
};

inline const char* WriteFaultName(WriteFault fault) {
  switch (fault) {
    case WriteFault::kReadOnlyFolder: return "ReadOnlyFolder";
    case WriteFault::kFullFileSystem: return "FullFileSystem";
    case WriteFault::kFileSizeLimit: return "FileSizeLimit";
    case WriteFault::kWritableFileInReadOnlyFolder: return "WritableFileInReadOnlyFolder";
  }
  return "?";
}

inline constexpr int kChildSkipped = 77;

namespace detail {

inline bool FillFileSystem(const std::string& folder) {
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  static const char block[4096] = {};
  while (::write(fd, block, sizeof block) > 0) {
  }
  while (::write(fd, block, 1) > 0) {
  }
  ::close(fd);
  return true;
}

// In the child: prepares the fault around `folder` and returns the target's path, or ""
// when this machine cannot set the fault up.
inline std::string PrepareFault(WriteFault fault, const std::string& folder,
                                const std::string& name, const std::string& oldBytes) {
  const std::string target = folder + "/" + name;
  auto writeOld = [&] {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok =
        ::write(fd, oldBytes.data(), oldBytes.size()) == static_cast<ssize_t>(oldBytes.size());
    return (::close(fd) == 0) && ok;
  };
  switch (fault) {
    case WriteFault::kReadOnlyFolder:
    case WriteFault::kWritableFileInReadOnlyFolder:
      if (!writeOld()) return {};
      if (::chmod(target.c_str(), fault == WriteFault::kReadOnlyFolder ? 0444 : 0666) != 0) {
        return {};
      }
      if (::chmod(folder.c_str(), 0555) != 0) return {};
      // Root writes anywhere: drop to an ordinary user for the attempt.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return {};
      return target;
    case WriteFault::kFullFileSystem:
      // A small file system of our own, seen only by this child.
      if (::unshare(CLONE_NEWNS) != 0) return {};
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return {};
      if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return {};
      if (!writeOld() || !FillFileSystem(folder)) return {};
      return target;
    case WriteFault::kFileSizeLimit: {
      // As a full disk would: the file is made, the write fails part way.
      if (!writeOld()) return {};
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {
        16, 16
      };
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return {};
      return target;
    }
  }
  return {};
}

// In the child: anything in `folder` but the target and the file that filled it.
inline std::string LeftBehind(const std::string& folder, const std::string& name) {
  std::string left;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string file = entry.path().filename().string();
    if (file != name && file != "filler") left += file + " ";
  }
  return left;
}

}  // namespace detail

// Runs attempt(target) with writing made to fail; true when the attempt saw what it
// expected and the old file still holds `oldBytes`. Sets `skipped` when the fault cannot
// be set up here (no permission to mount, for example).
inline bool AttemptFailingWrite(WriteFault fault, const std::string& name,
                                const std::string& oldBytes,
                                const std::function<bool(const std::string&)>& attempt,
                                bool& skipped) {
  TempDir dir;
  const std::string folder = dir.path() + "/out";
  ::mkdir(folder.c_str(), 0755);
  ::chmod(dir.path().c_str(), 0755);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const std::string target = detail::PrepareFault(fault, folder, name, oldBytes);
    if (target.empty()) ::_exit(kChildSkipped);
    const bool sawFailure = attempt(target);
    const bool oldKept = ReadFile(target) == oldBytes;
    const bool clean = detail::LeftBehind(folder, name).empty();
    ::_exit(!sawFailure ? 1 : !oldKept ? 2 : !clean ? 3 : 0);
  }
  int status = 0;
  const bool ended = ::waitpid(child, &status, 0) == child;
  ::chmod(folder.c_str(), 0755);
  if (!ended || !WIFEXITED(status)) return false;
  skipped = WEXITSTATUS(status) == kChildSkipped;
  if (WEXITSTATUS(status) == 2) ADD_FAILURE() << "the old file was changed";
  if (WEXITSTATUS(status) == 1) ADD_FAILURE() << "the failure was not reported as expected";
  if (WEXITSTATUS(status) == 3) ADD_FAILURE() << "a temporary file was left behind";
  return skipped || WEXITSTATUS(status) == 0;
}

}  // namespace quorvel::test
