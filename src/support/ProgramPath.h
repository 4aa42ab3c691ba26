// SPDX-License-Identifier: GPL-3.0-or-later
// Where this program's helper programs are: beside its own executable, else at the
// installed libexec folder relative to it; never the current folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

inline constexpr std::string_view kWorkerProgramName = "quorvel-count-worker";

// The folder of the running executable, without a trailing "/"; nothing when
// /proc/self/exe cannot be read.
std::optional<std::string> ExecutableFolder();

// The outcome of looking for a helper program: the program found, if any, and every
// path that was tried, in order (for the message when none was found).
struct ProgramSearch {
  std::optional<std::string> found;
  std::vector<std::string> searched;
};

// Looks for `name` in `executableFolder`, then in `executableFolder`/`installedRelative`
// (an absolute `installedRelative` is taken as it stands). A candidate counts only when
// it is a regular file this process may execute. An unknown executable folder finds
// nothing: a relative path would be resolved against the current folder.
ProgramSearch SearchProgram(const std::optional<std::string>& executableFolder,
                            std::string_view name, std::string_view installedRelative);

// quorvel-count-worker for the running executable.
ProgramSearch SearchWorkerProgram();
// The worker found, else the first path searched (so that a failure to start it names a
// real place), else empty. Never a relative path.
std::string DefaultWorkerPath();

}  // namespace quorvel
