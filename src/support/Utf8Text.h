// SPDX-License-Identifier: GPL-3.0-or-later
// JSON and spreadsheet text must be UTF-8, and a file name need not be. A spreadsheet
// shows bytes that are not UTF-8 as U+FFFD; JSON keeps them reversibly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// The length of the valid UTF-8 sequence starting at text[i], or 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i);

std::string ValidUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

// A JSON string (with its quotes) for bytes: valid UTF-8 as it stands (with the escapes
// JSON needs); each byte that is not part of valid UTF-8 as the lone surrogate
// U+DC80+byte ("\udcXX"), as Python's "surrogateescape" reads and writes them, so every
// byte comes back.
std::string JsonString(std::string_view bytes);

}  // namespace quorvel
