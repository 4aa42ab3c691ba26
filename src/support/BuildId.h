// SPDX-License-Identifier: GPL-3.0-or-later
// The GNU build-id of a program or library: the linker's hash of what it built, kept in a
// small ELF note, so it tells one build from another without reading the whole file.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

// The build-id in hex, read from the note of the ELF file at `path` (links followed);
// nullopt when the file cannot be read, is not an ELF file of this machine's byte order,
// or holds no build-id.
std::optional<std::string> GnuBuildId(const std::string& path);

}  // namespace quorvel
