// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers kept in table cells and settings are texts; these helpers read and write
// them the one way the whole program does (C atoi rule in, "%ld" out, "C" locale).
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Optional leading blanks and one sign, then decimal digits; anything else ends the
// number, and no digits at all yield 0. Saturates instead of overflowing.
long AtoiCell(std::string_view text);

// "%ld": plain decimal digits, a '-' for negatives, no grouping.
std::string FormatLong(long long value);

}  // namespace quorvel
