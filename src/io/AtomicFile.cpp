// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/AtomicFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "support/WriteAll.h"

namespace quorvel {

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;
constexpr int kMaxLinkHops = 40;  // as the kernel's own limit (ELOOP)

mode_t NewFileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool OnProc(const std::string& folder) {
  struct statfs fs {};
  return ::statfs(folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Where a name leads when its links are followed one by one: the last name on the way,
// which may not exist (a dangling link). A link inside /proc (/proc/self/fd/N, and
// /dev/stdout on its way there) names an open file rather than a path: `throughProc` is
// set and the name itself is what must be opened.
struct LinkEnd {
  std::string path;
  bool throughProc = false;
  bool viaSharedFolder = false;  // a link in a sticky folder everyone may write was followed
  bool ok = true;
  std::string problem;  // when `ok` is false and errno alone would not say why
};

// A folder where anyone may make a name but only its owner may take one away (/tmp).
bool SharedFolder(const std::string& folder, uid_t& owner) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  owner = st.st_uid;
  return (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
}

LinkEnd FollowLinks(const std::string& path) {
  LinkEnd end;
  end.path = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(end.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return end;
    const std::string folder = FolderOf(end.path);
    if (OnProc(folder)) {
      end.throughProc = true;
      return end;
    }
    // We follow links ourselves, so the kernel's rule for links in shared folders never
    // applies: anyone could point a name there at a file of ours. We apply it instead.
    uid_t folderOwner = 0;
    if (SharedFolder(folder, folderOwner)) {
      if (st.st_uid != ::geteuid() && st.st_uid != folderOwner) {
        errno = EACCES;
        end.problem =
            "it is a link in a sticky folder everyone may write, and it belongs to neither you "
            "nor the folder's owner";
        end.ok = false;
        return end;
      }
      end.viaSharedFolder = true;
    }
    if (hops == kMaxLinkHops) {
      errno = ELOOP;
      end.ok = false;
      return end;
    }
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t n = ::readlink(end.path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      if (n >= 0) errno = ENAMETOOLONG;
      end.ok = false;
      return end;
    }
    const std::string next(target.data(), static_cast<std::size_t>(n));
    end.path = next.front() == '/' ? next : folder + "/" + next;
  }
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The descriptor a /proc name stands for when it is one of ours (/proc/self/fd/N,
// /dev/fd/N, /proc/thread-self/fd/N), or -1.
int OwnDescriptor(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || !AllDigits(std::string_view(path).substr(slash + 1))) {
    return -1;
  }
  char real[PATH_MAX];
  if (::realpath(FolderOf(path).c_str(), real) == nullptr) return -1;
  const std::string_view folder(real);
  const std::string self = "/proc/" + std::to_string(::getpid());
  if (folder.rfind(self, 0) != 0) return -1;
  std::string_view rest = folder.substr(self.size());
  constexpr std::string_view kTask = "/task/";
  if (rest.rfind(kTask, 0) == 0) {
    rest.remove_prefix(kTask.size());
    const std::size_t end = rest.find('/');
    if (end == std::string_view::npos || !AllDigits(rest.substr(0, end))) return -1;
    rest.remove_prefix(end);
  }
  if (rest != "/fd") return -1;
  return std::atoi(path.c_str() + slash + 1);
}

bool Refuse(int error, std::string text, std::string& problem) {
  problem = std::move(text);
  errno = error;
  return false;
}

// Writing to a FIFO or socket whose reader went away must be a write error, not the end
// of the program: SIGPIPE is held back while we write and a pending one taken away.
class PipeSignalAsError {
 public:
  PipeSignalAsError() {
    ::sigemptyset(&pipe_);
    ::sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    ::sigpending(&pending);
    wasPending_ = ::sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~PipeSignalAsError() {
    const int saved = errno;
    sigset_t pending;
    ::sigpending(&pending);
    if (!wasPending_ && ::sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      (void)::sigtimedwait(&pipe_, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    errno = saved;
  }
  PipeSignalAsError(const PipeSignalAsError&) = delete;
  PipeSignalAsError& operator=(const PipeSignalAsError&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool wasPending_ = false;
};

}  // namespace

bool FindWriteTarget(const std::string& path, WriteTarget& target, std::string& problem) {
  target = WriteTarget{};
  problem.clear();
  if (path.empty()) return Refuse(ENOENT, "no file name", problem);
  const LinkEnd end = FollowLinks(path);
  if (!end.ok) {
    const int error = errno;
    return Refuse(error, end.problem.empty() ? std::strerror(error) : end.problem, problem);
  }
  struct stat st {};
  if (end.throughProc) {
    if (const int fd = OwnDescriptor(end.path); fd >= 0) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fstat(fd, &st) != 0) {
        return Refuse(EBADF, "descriptor " + std::to_string(fd) + " is not open", problem);
      }
      if ((flags & O_ACCMODE) == O_RDONLY) {
        return Refuse(EBADF, "descriptor " + std::to_string(fd) + " is open for reading only",
                      problem);
      }
      target.kind = WriteTarget::Kind::kDescriptor;
      target.descriptor = fd;
      target.path = end.path;
      target.device = st.st_dev;
      target.inode = st.st_ino;
      return true;
    }
    if (::stat(end.path.c_str(), &st) != 0) return Refuse(errno, std::strerror(errno), problem);
    // Another process's open file: a pipe or a device is written as it is, but a file
    // could only be emptied and rewritten through that name.
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
      return Refuse(EINVAL,
                    "it names a file another process has open; write to the file by its own name",
                    problem);
    }
    target.kind = WriteTarget::Kind::kThrough;
    target.path = end.path;
    target.device = st.st_dev;
    target.inode = st.st_ino;
    return true;
  }
  if (::stat(end.path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Refuse(EISDIR, std::strerror(EISDIR), problem);
    target.kind = S_ISREG(st.st_mode) ? WriteTarget::Kind::kReplace : WriteTarget::Kind::kThrough;
    target.path = end.path;
    target.exists = true;
    target.device = st.st_dev;
    target.inode = st.st_ino;
    return true;
  }
  if (errno != ENOENT) return Refuse(errno, std::strerror(errno), problem);
  if (end.viaSharedFolder) {
    return Refuse(EACCES,
                  "it is a link in a sticky folder everyone may write that leads to no file, and "
                  "is not followed to make one",
                  problem);
  }
  const std::string folder = FolderOf(end.path);
  if (::stat(folder.c_str(), &st) != 0) return Refuse(errno, std::strerror(errno), problem);
  // Nothing can be made among the descriptors in /proc: /dev/fd/N names one not open.
  if (OnProc(folder)) {
    if (const int fd = OwnDescriptor(end.path); fd >= 0) {
      return Refuse(EBADF, "descriptor " + std::to_string(fd) + " is not open", problem);
    }
    return Refuse(ENOENT, std::strerror(ENOENT), problem);
  }
  target.path = end.path;
  target.device = st.st_dev;
  target.inode = st.st_ino;
  return true;
}

AtomicFile::~AtomicFile() {
  fd_.Reset();
  if (mode_ == Mode::kReplace && !committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Fail() {
  if (ok_ || error_ == 0) error_ = errno != 0 ? errno : EIO;
  ok_ = false;
}

std::string AtomicFile::Problem() const {
  if (!problem_.empty()) return problem_;
  return std::strerror(error_ != 0 ? error_ : EIO);
}

bool AtomicFile::MakeTemporary(const std::string& target, bool exists) {
  std::vector<char> name(target.begin(), target.end());
  const char suffix[] = ".tmp-XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);  // with its NUL
  fd_.Reset(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd_) {
    // The old file is not emptied and rewritten instead: a failure half way would lose it.
    error_ = errno;
    if (exists) {
      problem_ = std::string("no temporary file can be made in its folder (") +
                 std::strerror(error_) + "), so it is left as it was";
    }
    return false;
  }
  temp_.assign(name.data());
  path_ = target;
  mode_ = Mode::kReplace;
  regular_ = true;
  ok_ = ::fchmod(fd_.get(), NewFileMode(target)) == 0;
  if (!ok_) Fail();
  return ok_;
}

bool AtomicFile::OpenThrough(const std::string& path) {
  // Never O_CREAT or O_TRUNC: what is not there is not made here, and what is there is
  // written as it stands. O_NONBLOCK only for the open, so that a FIFO without a reader
  // fails (ENXIO) instead of waiting for one for ever.
  fd_.Reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd_ || ::fstat(fd_.get(), &st) != 0) {
    error_ = errno;
    return false;
  }
  if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
    // Swapped for a folder or a file since it was looked at: not ours to rewrite.
    error_ = S_ISDIR(st.st_mode) ? EISDIR : EAGAIN;
    if (error_ == EAGAIN) problem_ = "it became a file while it was opened";
    fd_.Reset();
    errno = error_;
    return false;
  }
  const int status = ::fcntl(fd_.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd_.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    error_ = errno;
    return false;
  }
  path_ = path;
  mode_ = Mode::kThrough;
  regular_ = false;
  ok_ = true;
  return true;
}

bool AtomicFile::DuplicateDescriptor(int descriptor) {
  // The descriptor's own open file: its offset and its append flag are the shell's.
  fd_.Reset(::fcntl(descriptor, F_DUPFD_CLOEXEC, 3));
  struct stat st {};
  if (!fd_ || ::fstat(fd_.get(), &st) != 0) {
    error_ = errno;
    return false;
  }
  mode_ = Mode::kThrough;
  regular_ = S_ISREG(st.st_mode);
  ok_ = true;
  return true;
}

bool AtomicFile::Create(const std::string& path) {
  WriteTarget target;
  if (!FindWriteTarget(path, target, problem_)) {
    error_ = errno;
    return false;
  }
  problem_.clear();
  switch (target.kind) {
    case WriteTarget::Kind::kDescriptor: return DuplicateDescriptor(target.descriptor);
    case WriteTarget::Kind::kThrough: return OpenThrough(target.path);
    case WriteTarget::Kind::kReplace: break;
  }
  // A file the user may not write is not replaced behind its back: a plain open would
  // refuse it, and so do we.
  if (target.exists && ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
    error_ = errno;
    return false;
  }
  return MakeTemporary(target.path, target.exists);
}

bool AtomicFile::Flush() {
  if (ok_ && !buffer_.empty()) {
    bool written = false;
    if (regular_) {
      written = WriteAll(fd_.get(), buffer_);
    } else {
      const PipeSignalAsError guard;
      written = WriteAll(fd_.get(), buffer_);
    }
    if (!written) Fail();
  }
  buffer_.clear();
  return ok_;
}

void AtomicFile::Write(std::string_view bytes) {
  if (!ok_) return;
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes) Flush();
}

bool AtomicFile::Commit() {
  if (!fd_ || committed_) {
    errno = error_ != 0 ? error_ : EBADF;
    return false;
  }
  Flush();
  // A device or pipe has nothing to sync (fsync fails there with EINVAL).
  if (ok_ && regular_ && ::fsync(fd_.get()) != 0) Fail();
  if (::close(fd_.Release()) != 0) Fail();
  if (ok_ && mode_ == Mode::kReplace && ::rename(temp_.c_str(), path_.c_str()) != 0) Fail();
  if (!ok_ && mode_ == Mode::kReplace) ::unlink(temp_.c_str());
  committed_ = true;  // either renamed or removed: nothing left to clean up
  const bool ok = ok_;
  ok_ = false;
  if (!ok) errno = error_ != 0 ? error_ : EIO;
  return ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* problem) {
  AtomicFile file;
  bool ok = file.Create(path);
  if (ok) {
    file.Write(bytes);
    ok = file.Commit();
  }
  if (!ok && problem != nullptr) {
    const int error = errno;
    *problem = file.Problem();
    errno = error;
  }
  return ok;
}

}  // namespace quorvel
