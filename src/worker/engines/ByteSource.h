// SPDX-License-Identifier: GPL-3.0-or-later
// Where the fast engine reads a document from: an open file (the worker) or bytes in
// memory (the fuzzer). Every read names its range; a range outside the data fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::engines {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Copies exactly `length` bytes at `offset` into `out`; false when any of them is missing.
  virtual bool ReadAt(std::uint64_t offset, std::size_t length, std::uint8_t* out) = 0;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::size_t length, std::uint8_t* out) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Reads with pread on a descriptor the caller owns. A file's small reads cluster (the
// tail, the cross-reference table, the objects it points to, mostly near the end), and
// each pread is a system call: small reads are served from two windows of the file read
// whole, so a typical file costs two or three reads instead of six or seven. Small
// windows: bytes copied that nobody reads cost more than the calls they save.
class FileSource final : public ByteSource {
 public:
  static constexpr std::size_t kWindow = 4 * 1024;

  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::size_t length, std::uint8_t* out) override;
  // preads made so far (for tests and measurements).
  int Reads() const { return reads_; }

 private:
  struct Window {
    std::uint64_t start = 0;
    std::size_t length = 0;
    std::vector<std::uint8_t> bytes;
  };
  bool ReadDirect(std::uint64_t offset, std::size_t length, std::uint8_t* out);

  int fd_;
  std::uint64_t size_;
  // The most recently filled first.
  std::array<Window, 2> windows_;
  int reads_ = 0;
};

}  // namespace quorvel::engines
