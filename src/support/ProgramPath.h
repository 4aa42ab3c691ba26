// Where this program's helper programs are: beside its own executable.
#pragma once

#include <string>

namespace quorvel {

// The folder of the running executable, without a trailing "/".
std::string ExecutableFolder();
// quorvel-count-worker beside the running executable.
std::string DefaultWorkerPath();

}  // namespace quorvel
