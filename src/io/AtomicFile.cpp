// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "support/WriteAll.h"

namespace quorvel {

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;

mode_t NewFileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A symbolic link stays a link: the file it points to is the one replaced.
std::string ReplacedFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

}  // namespace

AtomicFile::~AtomicFile() {
  fd_.Reset();
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicFile::Create(const std::string& path) {
  path_ = ReplacedFile(path);
  struct stat st {};
  if (path_.empty() || (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return false;
  std::vector<char> name(path_.begin(), path_.end());
  const char suffix[] = ".tmp-XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);  // with its NUL
  fd_.Reset(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd_) return false;
  temp_.assign(name.data());
  ok_ = ::fchmod(fd_.get(), NewFileMode(path_)) == 0;
  return ok_;
}

bool AtomicFile::Flush() {
  if (ok_ && !buffer_.empty()) ok_ = WriteAll(fd_.get(), buffer_);
  buffer_.clear();
  return ok_;
}

void AtomicFile::Write(std::string_view bytes) {
  if (!ok_) return;
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes) Flush();
}

bool AtomicFile::Commit() {
  if (!fd_ || committed_) return false;
  bool ok = Flush() && ::fsync(fd_.get()) == 0;
  ok = (::close(fd_.Release()) == 0) && ok;
  ok = ok && ::rename(temp_.c_str(), path_.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_.c_str());
  }
  committed_ = true;  // either renamed or removed: nothing left to clean up
  ok_ = false;
  return ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  AtomicFile file;
  if (!file.Create(path)) return false;
  file.Write(bytes);
  return file.Commit();
}

}  // namespace quorvel
