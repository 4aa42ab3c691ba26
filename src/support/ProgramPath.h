// Where this program's helper programs are: beside its own executable.
#pragma once

#include <string>

namespace quorvel {

// The folder of the running executable, without a trailing "/"; empty when unknown.
std::string ExecutableFolder();
// quorvel-count-worker beside the running executable; empty when that is unknown.
std::string DefaultWorkerPath();

}  // namespace quorvel
