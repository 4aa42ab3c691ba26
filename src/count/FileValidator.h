// SPDX-License-Identifier: GPL-3.0-or-later
// The Reader check of one counted file, as the counting run sees it: started, then
// moved along between the run's slices until it has a verdict, never waited for.
#pragma once

#include <string>

namespace quorvel {

class FileValidator {
 public:
  virtual ~FileValidator() = default;
  // A new counting run: a Reader that could not be started is tried again.
  virtual void NewRun() {}
  // Starts the check of one file.
  virtual void Begin(const std::string& readerPath, const std::string& path) = 0;
  // Moves the check along without blocking; true once it has a verdict.
  virtual bool Poll() = 0;
  // 1 valid, 0 invalid, -1 the check could not be run (the file then counts as valid).
  virtual int Verdict() const = 0;
  // How long until the next Poll is worth making.
  virtual int NextPollMs() const { return 0; }
  // Why the Reader cannot be used in this run ("no such program", ...), once a check
  // found out; empty while it can. The run then stops asking it.
  virtual std::string Unavailable() const { return {}; }
};

}  // namespace quorvel
