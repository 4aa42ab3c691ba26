// SPDX-License-Identifier: GPL-3.0-or-later
// Where the fast engine reads a document from: an open file (the worker) or bytes in
// memory (the fuzzer). Every read names its range; a range outside the data fails.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Reads with pread on a descriptor the caller owns.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::size_t length, std::uint8_t* out) override;

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace quorvel::engines
