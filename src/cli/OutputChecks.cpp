// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/OutputChecks.h"

#include <sys/stat.h>

#include "io/AtomicFile.h"
#include "support/EscapeField.h"
#include "support/PdfSignature.h"

namespace quorvel {

namespace {

// Two names for one file: the same file when it exists, the same name in the same
// folder when it does not exist yet.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // the last name, when it does not exist

  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const WriteTarget& target) {
  Identity id{target.exists, target.device, target.inode, {}};
  if (!target.exists) id.name = target.path.substr(target.path.rfind('/') + 1);
  return id;
}

std::string Refused(const std::string& option, const std::string& path,
                    const std::string& replaced) {
  return option + " " + EscapeField(path) + " would replace " + replaced + "; nothing was counted";
}

}  // namespace

void OutputChecks::AddOutput(std::string option, std::string path) {
  if (path.empty() || path == "-") return;
  outputs_.push_back({std::move(option), std::move(path)});
}

void OutputChecks::AddInput(std::string what, std::string path) {
  if (path.empty() || path == "-") return;
  inputs_.push_back({std::move(what), std::move(path)});
}

void OutputChecks::AddDescriptor(std::string what, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  inputs_.push_back({std::move(what), {}, true, st.st_dev, st.st_ino});
}

OutputRefusal OutputChecks::Check() const {
  struct Replaced {
    Identity id;
    const Output* output;
    std::string file;  // the file after links
  };
  std::vector<Replaced> replaced;
  for (const Output& output : outputs_) {
    WriteTarget target;
    std::string problem;
    if (!FindWriteTarget(output.path, target, problem)) {
      return {OutputRefusal::Kind::kCannotWrite,
              "Can't write to " + EscapeField(output.path) + ": " + problem};
    }
    // A device, a FIFO or an open descriptor is written through, never replaced.
    if (target.kind != WriteTarget::Kind::kReplace) continue;
    const Identity id = IdentityOf(target);
    for (const Replaced& earlier : replaced) {
      if (earlier.id == id) {
        return {OutputRefusal::Kind::kReplacesInput,
                Refused(output.option, output.path,
                        EscapeField(earlier.output->path) + ", the " + earlier.output->option +
                            " output")};
      }
    }
    replaced.push_back({id, &output, target.path});
  }
  // Only a file that is there can be one of the inputs or a PDF file.
  bool anyExists = false;
  for (const Replaced& entry : replaced) anyExists = anyExists || entry.id.exists;
  if (!anyExists) return {};

  std::vector<Input> inputs = inputs_;
  if (named_ != nullptr) {
    for (const std::string& file : *named_) inputs.push_back({"a file to count", file});
  }
  for (Input& input : inputs) {
    struct stat st {};
    if (input.known || ::stat(input.path.c_str(), &st) != 0) continue;
    input.known = true;
    input.device = st.st_dev;
    input.inode = st.st_ino;
  }
  for (const Replaced& entry : replaced) {
    if (!entry.id.exists) continue;
    const Output& output = *entry.output;
    for (const Input& input : inputs) {
      if (!input.known || input.device != entry.id.device || input.inode != entry.id.inode) {
        continue;
      }
      const std::string what =
          input.path.empty() ? input.what : EscapeField(input.path) + ", " + input.what;
      return {OutputRefusal::Kind::kReplacesInput, Refused(output.option, output.path, what)};
    }
    // A report is never meant to go over a PDF file: the name was a slip.
    if (CheckSignature(entry.file) == PdfSignature::kPdf) {
      return {OutputRefusal::Kind::kReplacesInput,
              Refused(output.option, output.path,
                      EscapeField(entry.file) + ", a PDF file (it begins with %PDF)")};
    }
  }
  return {};
}

}  // namespace quorvel
