// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-count's outputs, looked at before any file is counted: none may be one of the
// run's inputs or another of its outputs, and none may replace a PDF file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorvel {

struct OutputRefusal {
  enum class Kind {
    kNone,
    kReplacesInput,  // an input, another output or a PDF file would be replaced
    kCannotWrite,    // the name cannot be written at all (a folder, a refused link, ...)
  };
  Kind kind = Kind::kNone;
  std::string line;  // the message, without the program's name
};

class OutputChecks {
 public:
  // An output of the run, named by its option ("--csv"); "-" is standard output.
  void AddOutput(std::string option, std::string path);
  // A file the run reads, told as `what` ("the --list file"); one that is missing counts
  // for nothing. It is looked at once, when Check needs it.
  void AddInput(std::string what, std::string path);
  // The files named to be counted: looked at only when an output already exists.
  void AddNamedFiles(const std::vector<std::string>* files) { named_ = files; }
  // An open descriptor the run reads or writes, told as `what` ("the file standard output
  // goes to"); only a regular file behind it matters.
  void AddDescriptor(std::string what, int fd);

  // The first output that must not be written, or kNone.
  OutputRefusal Check() const;

 private:
  struct Input {
    std::string what;
    std::string path;  // "" for a descriptor
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
  };
  struct Output {
    std::string option;
    std::string path;
  };

  std::vector<Output> outputs_;
  std::vector<Input> inputs_;
  const std::vector<std::string>* named_ = nullptr;
};

}  // namespace quorvel
