// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/AtomicFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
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
  bool ok = true;
};

LinkEnd FollowLinks(const std::string& path) {
  LinkEnd end{path};
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(end.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return end;
    const std::string folder = FolderOf(end.path);
    if (OnProc(folder)) {
      end.throughProc = true;
      return end;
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

AtomicFile::~AtomicFile() {
  fd_.Reset();
  if (mode_ == Mode::kReplace && !committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Fail() {
  if (ok_ || error_ == 0) error_ = errno != 0 ? errno : EIO;
  ok_ = false;
}

bool AtomicFile::MakeTemporary(const std::string& target) {
  std::vector<char> name(target.begin(), target.end());
  const char suffix[] = ".tmp-XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);  // with its NUL
  fd_.Reset(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd_) return false;
  temp_.assign(name.data());
  path_ = target;
  mode_ = Mode::kReplace;
  regular_ = true;
  ok_ = ::fchmod(fd_.get(), NewFileMode(target)) == 0;
  if (!ok_) Fail();
  return ok_;
}

bool AtomicFile::OpenInPlace(const std::string& path, bool truncate) {
  // Never O_CREAT: what is not there is not made here. O_NONBLOCK only for the open, so
  // that a FIFO without a reader fails (ENXIO) instead of waiting for one for ever.
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (truncate ? O_TRUNC : 0);
  fd_.Reset(::open(path.c_str(), flags));
  if (!fd_) return false;
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const int status = ::fcntl(fd_.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd_.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return false;
  path_ = path;
  mode_ = Mode::kInPlace;
  regular_ = S_ISREG(st.st_mode);
  ok_ = true;
  return true;
}

bool AtomicFile::Create(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (!exists && errno != ENOENT) return false;
  // A device, FIFO or socket is written to, as any program writing to it would.
  if (exists && !S_ISREG(st.st_mode)) return OpenInPlace(path, false);
  const LinkEnd end = FollowLinks(path);
  if (!end.ok) return false;
  if (end.throughProc) return OpenInPlace(path, true);
  if (exists) {
    // A file the user may not write is not replaced behind its back: a plain open would
    // refuse it, and so do we.
    if (::faccessat(AT_FDCWD, end.path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    if (MakeTemporary(end.path)) return true;
    // A folder that takes no new file, holding a file that may be written: rewrite it.
    if (temp_.empty() && (errno == EACCES || errno == EPERM)) return OpenInPlace(end.path, true);
    return false;
  }
  return MakeTemporary(end.path);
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

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  AtomicFile file;
  if (!file.Create(path)) return false;
  file.Write(bytes);
  return file.Commit();
}

}  // namespace quorvel
