// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FdStream.h"

#include <cstring>
#include <string_view>

#include "support/WriteAll.h"

namespace quorvel {

// Collects output in a fixed buffer and hands it to WriteAll when the buffer runs out of room, on
// a flush, or at destruction. These paths share Drain, which keeps the first error for good: after
// it, pending bytes are dropped and nothing more is written.
bool FdStreamBuf::Drain() {
  const std::string_view pending(pbase(), static_cast<size_t>(pptr() - pbase()));
  // Emptied before the write, so a failure does not send the same bytes twice, and overflow finds
  // room for its character.
  setp(buffer_, buffer_ + sizeof buffer_);
  if (error_ != 0) return false;
  if (!pending.empty() && !WriteAll(fd_, pending)) error_ = errno != 0 ? errno : EIO;
  return error_ == 0;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FdStreamBuf::sync() { return Drain() ? 0 : -1; }

std::streamsize FdStreamBuf::xsputn(const char* data, std::streamsize size) {
  const std::streamsize room = epptr() - pptr();
  if (size <= room) {
    std::memcpy(pptr(), data, static_cast<size_t>(size));
    pbump(static_cast<int>(size));
    return size;
  }
  // Buffered bytes go first to keep the order; the data that did not fit then skips the buffer.
  if (!Drain()) return 0;
  if (!WriteAll(fd_, std::string_view(data, static_cast<size_t>(size)))) {
    error_ = errno != 0 ? errno : EIO;
    return 0;
  }
  return size;
}

std::string WriteErrorText(const std::ostream& out) {
  const auto* buf = dynamic_cast<const FdStreamBuf*>(out.rdbuf());
  if (buf != nullptr && buf->Error() != 0) return std::strerror(buf->Error());
  return "write error";
}

}  // namespace quorvel
