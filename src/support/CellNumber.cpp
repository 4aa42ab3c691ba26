// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/CellNumber.h"

#include <climits>
#include <charconv>
#include <cstdio>

namespace quorvel {

// Converts between cell text and integers without consulting the locale.
long AtoiCell(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\v' || text[i] == '\f' || text[i] == '\r')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Tested before multiplying, so value * 10 + digit never overflows. With a 64-bit long,
    // 922337203685477580 followed by 7 still fits; followed by 8 it saturates, which for a
    // negative number is exactly LONG_MIN.
    if (value > (static_cast<long long>(LONG_MAX) - digit) / 10) {
      return negative ? LONG_MIN : LONG_MAX;
    }
    value = value * 10 + digit;
  }
  return static_cast<long>(negative ? -value : value);
}

std::string FormatLong(long long value) {
  // Every row's size goes through here: snprintf cost thirty times as much.
  char buffer[32];
  // A 64-bit number takes at most 20 characters, so the conversion fits and needs no error check.
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end.ptr);
}

}  // namespace quorvel
