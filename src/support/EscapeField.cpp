// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/EscapeField.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quorvel {

namespace {

bool Escaped(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f || c == '\\';
}

}  // namespace

bool NeedsEscaping(std::string_view text) {
  // Eight bytes at a time: every record's path goes through here, and a byte loop was a
  // tenth of the command line's own work. A byte below 0x20 sets its high bit in
  // (w - 0x20 in every byte) & ~w; a byte equal to 0x7f or '\\' becomes a zero byte
  // after the xor, found the same way with 1.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto below = [](std::uint64_t w, std::uint64_t n) { return (w - kOnes * n) & ~w & kHighs; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof w);
    if ((below(w, 0x20) | below(w ^ (kOnes * 0x7f), 1) | below(w ^ (kOnes * '\\'), 1)) != 0) {
      return true;
    }
  }
  for (; i < text.size(); ++i) {
    if (Escaped(text[i])) return true;
  }
  return false;
}

std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The bytes before the first one to escape go over in one piece.
  std::size_t plain = 0;
  while (plain < text.size() && !Escaped(text[plain])) ++plain;
  out.append(text.substr(0, plain));
  for (const char c : text.substr(plain)) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", byte);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace quorvel
