#include "support/ProgramPath.h"

#include <unistd.h>

#include <climits>

namespace quorvel {

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string DefaultWorkerPath() { return ExecutableFolder() + "/quorvel-count-worker"; }

}  // namespace quorvel
