// SPDX-License-Identifier: GPL-3.0-or-later
// What a count can learn of a file's pages besides their number: each page's size and
// whether it prints in colour. The worker fills what the run asked for; a row, the
// summaries, the exports and the count cache carry it as it came.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel {

// Which facts a run asks for (a bit set).
using FactsWanted = unsigned;
inline constexpr FactsWanted kFactSizes = 1;
inline constexpr FactsWanted kFactColour = 2;

// Consecutive pages with the same box and rotation: a 10,000-page file of one size is
// one run.
struct SizeRun {
  // The crop box clipped to the media box, as the file stores it (before rotation).
  double widthPt = 0;
  double heightPt = 0;
  int rotation = 0;        // 0, 90, 180 or 270
  std::int64_t first = 0;  // 1-based page numbers, inclusive
  std::int64_t last = 0;
  bool operator==(const SizeRun&) const = default;
};

struct PageFacts {
  bool sizesRead = false;
  std::vector<SizeRun> sizes;  // in page order, covering pages 1..N when sizesRead
  // When sizes or colours were read the page tree's leaves are the count; this is the
  // root's /Count when it said another number (-1 when it agreed or was no number).
  std::int64_t statedCount = -1;

  bool colourRead = false;
  std::vector<std::int64_t> colourPages;   // 1-based, ascending
  std::vector<std::int64_t> unknownPages;  // pages the checker could not decide
  // Per colour page (same order): the share of its surface painted in a hue, in
  // hundredths of a percent (0..10000).
  std::vector<std::uint16_t> colourAreaHundredths;

  bool operator==(const PageFacts&) const = default;
};

}  // namespace quorvel
