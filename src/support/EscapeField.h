// SPDX-License-Identifier: GPL-3.0-or-later
// One way to show a file name on a line of text without letting it break the line: the
// command line's records and the text report both write names through it, so that no
// name can split a record or forge a line.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Backslash, tab, newline and CR as \\, \t, \n, \r; other control bytes (below 0x20, and
// 0x7f) as \xHH. Every other byte, UTF-8 or not, stays as it is.
std::string EscapeField(std::string_view text);
// Whether EscapeField would change `text`: a name without such bytes (nearly every one)
// can be written as it stands, without a copy.
bool NeedsEscaping(std::string_view text);

}  // namespace quorvel
