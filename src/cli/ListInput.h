// SPDX-License-Identifier: GPL-3.0-or-later
// A list named on quorvel-count's command line (--files-from, or a list on standard
// input), read line by line from whatever it is: a file, a pipe, a FIFO whose writer
// comes later, a terminal. Waits are short polls, so a stop request is heard even while
// nothing arrives; and a list that gives no line within a bound is refused instead of
// being read for ever (/dev/zero).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "support/UniqueFd.h"

namespace quorvel {

class ListInput {
 public:
  enum class Result {
    kLine,       // `line` holds the next line
    kEnd,        // the list ended
    kStopped,    // the stop request came
    kReadError,  // see Error()
    kNoLine,     // kNoLineBound bytes passed without a line that is not empty
  };
  static constexpr std::size_t kNoLineBound = std::size_t{1} << 20;

  // Opens `path`: a regular file, FIFO or socket ("<(find ...)"); a FIFO without a writer
  // yet is waited for when read. Check IsOpen().
  ListInput(const std::string& path, char separator, std::function<bool()> stop);
  // Over a descriptor the caller owns (standard input): anything but a folder.
  ListInput(int fd, char separator, std::function<bool()> stop);

  bool IsOpen() const { return fd_ >= 0; }
  // The next line without its separator; `terminated` says whether it had one.
  Result Next(std::string& line, bool& terminated);
  // errno of a read error.
  int Error() const { return error_; }

 private:
  Result Fill();

  UniqueFd owned_;
  int fd_ = -1;
  char separator_;
  std::function<bool()> stop_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t sinceLine_ = 0;  // bytes handed out since the last line that was not empty
  bool eof_ = false;
  int error_ = 0;
};

}  // namespace quorvel
