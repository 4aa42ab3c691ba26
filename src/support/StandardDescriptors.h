// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptors 0-2 are always open, so no file or socket the program opens later can
// take their place and receive what was meant for the terminal.
#pragma once

namespace quorvel {

// Opens /dev/null on each of 0, 1 and 2 that is closed: 0 write-only and 1, 2
// read-only, so that output sent to a closed stream fails (and is reported) instead
// of vanishing.
void EnsureStandardDescriptors();

}  // namespace quorvel
