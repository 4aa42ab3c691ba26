// SPDX-License-Identifier: GPL-3.0-or-later
// PageFacts as bytes, for the worker's answers: the worker encodes, the pool decodes.
// The decoder trusts nothing: every count is checked against the bytes that are
// actually there before anything is allocated, so a lying worker costs at most the
// bytes it sent, and never more than kMaxEncodedFacts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/PageFacts.h"

namespace quorvel {

// The form's version: the first byte. A decoder refuses any other.
inline constexpr unsigned char kFactsCodecVersion = 1;
// The largest encoded facts accepted (a million pages of colour facts fit easily).
inline constexpr std::size_t kMaxEncodedFacts = 64u << 20;

std::string EncodePageFacts(const PageFacts& facts);
// The facts, or nothing when the bytes are not exactly one well-formed encoding: runs
// that do not follow on from page 1, a rotation other than 0/90/180/270, a size that is
// not a finite non-negative number, pages out of order, a share above 100 %.
std::optional<PageFacts> DecodePageFacts(std::string_view bytes);

}  // namespace quorvel
