// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a whole file so that it is either fully replaced or left as it was: the bytes
// go to a temporary file beside it, which is then renamed over the old one. That is only
// done to a regular file (or a name not yet taken); a device, FIFO or socket is written
// through, and a name for one of our own descriptors (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N) is written through that descriptor as it was opened.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "support/UniqueFd.h"

namespace quorvel {

// Where writing to a name would put the bytes, found the way AtomicFile finds it.
struct WriteTarget {
  enum class Kind {
    kReplace,     // a regular file, or nothing yet: made aside and renamed into place
    kThrough,     // a device, FIFO or socket: opened and written as it is
    kDescriptor,  // one of this process's open descriptors: written through it
  };
  Kind kind = Kind::kReplace;
  // kReplace: the file that is replaced or made (after links); kThrough: what is opened.
  std::string path;
  int descriptor = -1;  // kDescriptor
  bool exists = false;  // kReplace: a file is there
  // The file (when it exists) or its folder (when it does not): with `path`'s last name
  // this tells two names for one file apart from two files.
  dev_t device = 0;
  ino_t inode = 0;
};

// Follows `path`'s links one by one, as the kernel would for a plain open, and says what
// the bytes would land in. A link in a sticky folder that everyone may write is followed
// only when it belongs to the caller or to the folder's owner, and one there that leads
// to no file is not followed to make it: the rule the kernel applies to links it follows
// itself. False with `problem` (one line) when the name cannot be written: a folder, a
// link refused by that rule, too many links, a descriptor not open for writing.
bool FindWriteTarget(const std::string& path, WriteTarget& target, std::string& problem);

class AtomicFile {
 public:
  AtomicFile() = default;
  // An uncommitted temporary file is removed; the old file is untouched.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Gets `path` ready to be written, by what FindWriteTarget finds:
  // - a regular file, or nothing: a temporary file beside it (a link stays a link, the
  //   file it names gets the bytes; a dangling link gets its file made). A file we may
  //   not write is refused, as a plain open would refuse it; so is a file in a folder that
  //   takes no new file, as it could only be emptied and rewritten, and a failure half
  //   way would lose it;
  // - a device, FIFO or socket: opened for writing as it is, nothing is made or renamed.
  //   A FIFO nobody reads is refused at once (ENXIO) rather than waited on;
  // - one of our own descriptors: a duplicate of it, so the bytes go where the
  //   descriptor points, at its offset (appended when it was opened to append);
  // - a folder: refused.
  // False (errno set, Problem() says why) when it cannot be written.
  bool Create(const std::string& path);
  // The temporary file beside the target that Commit renames over it, for a writer that
  // opens files by name (the bytes may go there instead of through Write); "" when the
  // target is written through.
  const std::string& TemporaryPath() const { return temp_; }
  // Buffered; a failure is kept and reported by Commit.
  void Write(std::string_view bytes);
  // Writes what is buffered, syncs, closes and renames over the target. False (errno set)
  // when any step failed; a replaced file then stays as it was and the temporary file is
  // gone. A target written through holds what was written before the failure.
  bool Commit();
  // Why Create or Commit failed, in words ("Permission denied").
  std::string Problem() const;

 private:
  enum class Mode { kNone, kReplace, kThrough };

  bool MakeTemporary(const std::string& target, bool exists);
  bool OpenThrough(const std::string& path);
  bool DuplicateDescriptor(int descriptor);
  bool Flush();
  void Fail();

  Mode mode_ = Mode::kNone;
  std::string path_;
  std::string temp_;
  UniqueFd fd_;
  std::string buffer_;
  bool regular_ = false;  // a regular file: its data can be synced
  bool ok_ = false;
  bool committed_ = false;
  int error_ = 0;
  std::string problem_;  // our own reason, when errno alone would not say it
};

// Create, Write and Commit in one: false (errno set) when any step fails, with the
// reason in `problem` when it is given.
bool WriteFileAtomically(const std::string& path, const std::string& bytes,
                         std::string* problem = nullptr);

}  // namespace quorvel
