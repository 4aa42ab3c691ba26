// SPDX-License-Identifier: GPL-3.0-or-later
// Reads text line by line, from a file named by the user or from bytes in memory. A named
// file is read only when it is a regular file (a folder, FIFO or device is "cannot open"),
// it is opened without blocking, and reading stops at a bound. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/UniqueFd.h"

namespace quorvel {

struct LineReaderLimits {
  std::uint64_t maxBytes = std::uint64_t{1} << 20;  // reading ends here, as at a read error
  std::size_t maxLine = std::size_t{1} << 20;       // a longer line ends the reading too
  // ... unless it is to be read past: Next then hands it over empty, marked too long, and
  // the reading goes on with the next line (a bad line must not hide the ones after it).
  bool skipLongLines = false;
  // Also read FIFOs and sockets (a list piped in on purpose, "<(find ...)").
  bool allowPipes = false;
  char separator = '\n';
};

class LineReader {
 public:
  // Over bytes the caller already holds (a drop's URI list).
  explicit LineReader(std::string_view bytes, char separator = '\n');
  // Over a file by name; check IsOpen().
  LineReader(const std::string& path, const LineReaderLimits& limits);

  LineReader(LineReader&&) = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool IsOpen() const { return open_; }

  // The next line without its separator (a CR before it is kept: the rules of each file
  // differ there), and whether it ended with a separator. False at the end, after a read
  // error, or at a bound. A line longer than maxLine (read from a file) ends the reading,
  // or with skipLongLines comes back empty with `tooLong` set.
  bool Next(std::string& line, bool* terminated = nullptr, bool* tooLong = nullptr);

  // Reading ended early: a read error or a bound, not the end of the file.
  bool Failed() const { return failed_; }
  // The size of a regular file when it was opened (0 for anything else).
  std::uint64_t SizeAtOpen() const { return sizeAtOpen_; }
  // Reading ended at maxBytes (the file is larger than the bound, or grew past it).
  bool BoundReached() const { return failed_ && consumed_ >= limits_.maxBytes; }

 private:
  LineReader() = default;
  bool Fill();
  // The line starting at pos_ is longer than maxLine: fail, or read past its end.
  bool LongLine(std::string& line, bool* terminated, bool* tooLong);

  UniqueFd owned_;
  int fd_ = -1;
  bool open_ = false;
  bool failed_ = false;
  bool eof_ = false;
  LineReaderLimits limits_;
  std::uint64_t consumed_ = 0;  // bytes read from the file so far
  std::uint64_t sizeAtOpen_ = 0;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::string_view memory_;
  bool fromMemory_ = false;
};

}  // namespace quorvel
