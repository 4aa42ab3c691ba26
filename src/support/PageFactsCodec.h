// SPDX-License-Identifier: GPL-3.0-or-later
// PageFacts as bytes, for the worker's answers: the worker encodes, the pool decodes.
// The decoder trusts nothing: every count is checked against the bytes that are
// actually there before anything is allocated, so a lying worker costs at most the
// bytes it sent, and never more than kMaxEncodedFacts.
#pragma once

#include <cstddef>
#include <cstdint>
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

// What a decoder does with a fact that is well framed but not sound: runs that do not
// follow on from page 1, a rotation other than 0/90/180/270, a side that is not a finite
// number from 0 to kMaxPageSidePt, pages out of order, a share above 100 %.
enum class UnsoundFact {
  kRefuse,  // the whole encoding is refused (a remembered answer: count the file again)
  kUnread,  // that fact (sizes, or colour) is left unread; the rest stands (a worker's answer)
};

// The facts, or nothing when the bytes are not exactly one well-formed encoding (a count
// past the bytes, another version, an unknown flag, bytes left over) or, with kRefuse,
// when a fact is unsound. `pages` (when not negative) is the count the facts go with:
// sizes that do not cover exactly its pages, and colour or unknown pages past it, are
// unsound too.
std::optional<PageFacts> DecodePageFacts(std::string_view bytes,
                                         UnsoundFact unsound = UnsoundFact::kRefuse,
                                         std::int64_t pages = -1);

}  // namespace quorvel
