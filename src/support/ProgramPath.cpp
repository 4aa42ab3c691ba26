#include "support/ProgramPath.h"

#include <unistd.h>

#include <climits>

namespace quorvel {

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // Unknown stays unknown: the current folder may be anyone's (a folder of PDF files).
  if (n <= 0 || buffer[0] != '/') return {};
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

std::string DefaultWorkerPath() {
  const std::string folder = ExecutableFolder();
  return folder.empty() ? std::string() : folder + "/quorvel-count-worker";
}

}  // namespace quorvel
