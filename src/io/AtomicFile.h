// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a whole file so that it is either fully replaced or left as it was: the bytes
// go to a temporary file beside it, which is then renamed over the old one. That is only
// done to a regular file (or a name not yet taken); a device, FIFO, socket or an open
// descriptor named through /proc is written through, and never replaced by a file.
#pragma once

#include <string>
#include <string_view>

#include "support/UniqueFd.h"

namespace quorvel {

class AtomicFile {
 public:
  AtomicFile() = default;
  // An uncommitted temporary file is removed; the old file is untouched.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Gets `path` ready to be written, by what it names after its links:
  // - a regular file, or nothing: a temporary file beside it (a link stays a link, the
  //   file it names gets the bytes; a dangling link gets its file made). When the folder
  //   takes no new file but the file itself may be written, it is rewritten in place.
  //   A file we may not write is refused, as a plain open would refuse it;
  // - a device, FIFO, socket or /proc/self/fd/N: opened for writing as it is, nothing is
  //   made or renamed. A FIFO nobody reads is refused at once (ENXIO) rather than waited on;
  // - a folder: refused.
  // False (errno set) when it cannot be written.
  bool Create(const std::string& path);
  // The temporary file beside the target that Commit renames over it, for a writer that
  // opens files by name (the bytes may go there instead of through Write); "" when the
  // target is written in place or through.
  const std::string& TemporaryPath() const { return temp_; }
  // Buffered; a failure is kept and reported by Commit.
  void Write(std::string_view bytes);
  // Writes what is buffered, syncs, closes and renames over the target. False (errno set)
  // when any step failed; a replaced file then stays as it was and the temporary file is
  // gone. A file written in place or through holds what was written before the failure.
  bool Commit();

 private:
  enum class Mode { kNone, kReplace, kInPlace };

  bool MakeTemporary(const std::string& target);
  bool OpenInPlace(const std::string& path, bool truncate);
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
};

// Create, Write and Commit in one: false (errno set) when any step fails.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace quorvel
