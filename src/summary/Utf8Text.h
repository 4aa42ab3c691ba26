// SPDX-License-Identifier: GPL-3.0-or-later
// JSON and spreadsheet text must be UTF-8, and a file name need not be: bytes that are
// not UTF-8 are shown there as U+FFFD, the rest is kept as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// The length of the valid UTF-8 sequence starting at text[i], or 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i);

std::string ValidUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

}  // namespace quorvel
