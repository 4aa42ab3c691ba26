// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ProgramPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "support/Version.h"

namespace quorvel {

namespace {

// Finds a helper program by building absolute candidate paths from the running executable's folder
// and taking the first that is an executable regular file. Each path is recorded before it is
// tested, so a failed search can still say where it looked, and DefaultWorkerPath falls back on
// the first of them. Nothing is cached: every call looks again.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Works on the text alone, without following symbolic links, so that two spellings of one path
// compare equal in SearchProgram.
std::string Normal(const std::filesystem::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> ExecutableFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0 || buffer[0] != '/') return std::nullopt;
  // readlink writes no terminating zero, so the length has to come from `n`.
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.find_last_of('/');
  // For "/program" the only slash is at 0, and the part before it would be an empty folder, which
  // SearchProgram refuses.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

ProgramSearch SearchProgram(const std::optional<std::string>& executableFolder,
                            std::string_view name, std::string_view installedRelative) {
  ProgramSearch search;
  if (!executableFolder || executableFolder->empty() || executableFolder->front() != '/') {
    return search;
  }
  const std::filesystem::path folder(*executableFolder);
  std::vector<std::string> candidates{Normal(folder / name)};
  if (!installedRelative.empty()) {
    // operator/ keeps an absolute right-hand side as it stands.
    candidates.push_back(Normal(folder / installedRelative / name));
  }
  for (const std::string& candidate : candidates) {
    // An `installedRelative` of "." leads to the same path twice; it is tried and reported once.
    if (std::find(search.searched.begin(), search.searched.end(), candidate) !=
        search.searched.end()) {
      continue;
    }
    search.searched.push_back(candidate);
    if (IsExecutableFile(candidate)) {
      search.found = candidate;
      break;
    }
  }
  return search;
}

ProgramSearch SearchWorkerProgram() {
  return SearchProgram(ExecutableFolder(), kWorkerProgramName, kLibexecRelative);
}

std::string DefaultWorkerPath() {
  ProgramSearch search = SearchWorkerProgram();
  if (search.found) return *search.found;
  return search.searched.empty() ? std::string() : search.searched.front();
}

}  // namespace quorvel
