// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a whole file so that it is either fully replaced or left as it was: the bytes
// go to a temporary file beside it, which is then renamed over the old one.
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

  // Makes the temporary file beside `path`. False when it cannot be made, or when `path`
  // names a folder (which could never be replaced).
  bool Create(const std::string& path);
  // Buffered; a failure is kept and reported by Commit.
  void Write(std::string_view bytes);
  // Writes what is buffered, syncs, closes and renames over the target. False when any
  // step failed; the old file then stays as it was.
  bool Commit();

 private:
  bool Flush();

  std::string path_;
  std::string temp_;
  UniqueFd fd_;
  std::string buffer_;
  bool ok_ = false;
  bool committed_ = false;
};

// False when any step fails (create, write, flush, close, rename); the old file stays.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace quorvel
