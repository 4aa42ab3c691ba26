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
// No sheet of paper has a side longer than this (a million points is 353 m): a larger page
// is a number the file states, not a size, and is reported as unknown.
inline constexpr double kMaxPageSidePt = 1e6;

struct SizeRun {
  // The crop box clipped to the media box, in points of 1/72 inch: the file's units times
  // the page's /UserUnit (before rotation).
  double widthPt = 0;
  double heightPt = 0;
  int rotation = 0;        // 0, 90, 180 or 270
  std::int64_t first = 0;  // 1-based page numbers, inclusive
  std::int64_t last = 0;
  bool operator==(const SizeRun&) const = default;
};

struct PageFacts {
  bool sizesRead = false;
  // In page order, covering pages 1..N when sizesRead: sizes are read for every page of
  // the count or for none (a page the tree does not reach has no size).
  std::vector<SizeRun> sizes;
  // When the root's /Count could not be right and the leaves were counted instead, the
  // integer it stated (-1 when it agreed or was no integer).
  std::int64_t statedCount = -1;

  bool colourRead = false;
  std::vector<std::int64_t> colourPages;   // 1-based, ascending
  std::vector<std::int64_t> unknownPages;  // pages the checker could not decide
  // Per colour page (same order): the share of its surface painted in a hue, in
  // hundredths of a percent (0..10000).
  std::vector<std::uint16_t> colourAreaHundredths;

  bool operator==(const PageFacts&) const = default;
};

// Appends one page to the runs: a page of the last run's box and rotation extends it.
inline void AppendPageSize(std::vector<SizeRun>& runs, std::int64_t page, double widthPt,
                           double heightPt, int rotation) {
  if (!runs.empty()) {
    SizeRun& last = runs.back();
    if (last.widthPt == widthPt && last.heightPt == heightPt && last.rotation == rotation &&
        last.last + 1 == page) {
      last.last = page;
      return;
    }
  }
  runs.push_back(SizeRun{widthPt, heightPt, rotation, page, page});
}

}  // namespace quorvel
