// SPDX-License-Identifier: GPL-3.0-or-later
// The Reader check of one counted file, as the counting run sees it.
#pragma once

#include <string>

namespace quorvel {

class FileValidator {
 public:
  virtual ~FileValidator() = default;
  // 1 valid, 0 invalid, -1 the check could not be run (the file then counts as valid).
  virtual int Validate(const std::string& readerPath, const std::string& path) = 0;
};

}  // namespace quorvel
