// SPDX-License-Identifier: GPL-3.0-or-later
// An output stream over a file descriptor that writes with WriteAll and remembers why
// a write failed, so a full disk or a closed descriptor is reported, never ignored.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace quorvel {

class FdStreamBuf final : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~FdStreamBuf() override { sync(); }
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;
  // errno of the first failed write; 0 when none failed.
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;

 private:
  bool Drain();

  int fd_;
  int error_ = 0;
  char buffer_[16384];
};

class FdOStream final : public std::ostream {
 public:
  explicit FdOStream(int fd) : std::ostream(nullptr), buf_(fd) { rdbuf(&buf_); }

 private:
  FdStreamBuf buf_;
};

// Why writing to `out` failed, in words ("No space left on device").
std::string WriteErrorText(const std::ostream& out);

}  // namespace quorvel
