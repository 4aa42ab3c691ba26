// SPDX-License-Identifier: GPL-3.0-or-later
// What identifies a file's content without reading it: the count cache's key. Both the
// caller (before it looks an answer up) and the worker (on the descriptor it counts
// from, before it reads a byte) take it, so both must make it the same way.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace quorvel {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

inline constexpr unsigned kFileStampMask =
    STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;

// nullopt unless the statx filled every field and names a regular file.
inline std::optional<FileStamp> FileStampOf(const struct statx& sx) {
  if ((sx.stx_mask & kFileStampMask) != kFileStampMask || !S_ISREG(sx.stx_mode)) {
    return std::nullopt;
  }
  const auto ns = [](const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  FileStamp stamp;
  stamp.device = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  stamp.inode = sx.stx_ino;
  stamp.size = static_cast<std::int64_t>(sx.stx_size);
  stamp.mtimeNs = ns(sx.stx_mtime);
  stamp.ctimeNs = ns(sx.stx_ctime);
  return stamp;
}

}  // namespace quorvel
