// Writes a whole file so that it is either fully replaced or left as it was: the bytes
// go to a temporary file beside it, which is then renamed over the old one.
#pragma once

#include <string>

namespace quorvel {

// False when any step fails (create, write, flush, close, rename); the old file stays.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace quorvel
