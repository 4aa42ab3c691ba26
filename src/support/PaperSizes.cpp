// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PaperSizes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorvel {

namespace {

// Turns page sides in points into size names, orientations, A4 equivalents and the lines people
// read. Matching and naming drop a side's sign and sort the two sides, so both work on a short and
// a long side; the table is walked from the front and the first hit wins. Orientation is a
// separate question, because it alone needs the page's rotation. DescribePageFacts puts these
// together, one line per size run, and nothing here keeps state between calls.
constexpr double Mm(double mm) { return mm * 72.0 / 25.4; }
constexpr double In(double inches) { return inches * 72.0; }

constexpr std::array<PaperSize, 13> kSizes{{
    {"A0", Mm(841), Mm(1189)},
    {"A1", Mm(594), Mm(841)},
    {"A2", Mm(420), Mm(594)},
    {"A3", Mm(297), Mm(420)},
    {"A4", Mm(210), Mm(297)},
    {"A5", Mm(148), Mm(210)},
    {"A6", Mm(105), Mm(148)},
    {"B4", Mm(250), Mm(353)},
    {"B5", Mm(176), Mm(250)},
    {"Letter", In(8.5), In(11)},
    {"Legal", In(8.5), In(14)},
    {"Tabloid", In(11), In(17)},
    {"Executive", In(7.25), In(10.5)},
}};

bool Near(double a, double b) { return std::fabs(a - b) <= kSizeTolerancePt; }

}  // namespace

std::span<const PaperSize> NamedPaperSizes() { return kSizes; }

int MatchPaperSize(double widthPt, double heightPt) {
  const double shortSide = std::min(std::fabs(widthPt), std::fabs(heightPt));
  const double longSide = std::max(std::fabs(widthPt), std::fabs(heightPt));
  for (size_t i = 0; i < kSizes.size(); ++i) {
    // A landscape A4 given as 842 by 595 is sorted to 595 and 842, compared with 595.28 and
    // 841.89, and so returns index 4.
    if (Near(shortSide, kSizes[i].shortPt) && Near(longSide, kSizes[i].longPt)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string PaperSizeName(double widthPt, double heightPt) {
  const int match = MatchPaperSize(widthPt, heightPt);
  if (match >= 0) return std::string(kSizes[static_cast<size_t>(match)].name);
  const double shortSide = std::min(std::fabs(widthPt), std::fabs(heightPt));
  const double longSide = std::max(std::fabs(widthPt), std::fabs(heightPt));
  // A side with no whole-millimetre text that fits (not finite, or the 10^59 points of a
  // forged box) makes the size unknown, never a number cut short.
  const double shortSideMm = shortSide * 25.4 / 72.0;
  const double longSideMm = longSide * 25.4 / 72.0;
  char shortText[32];
  char longText[32];
  // Precision 0 in fixed form gives whole millimetres, whatever the locale. to_chars adds no
  // terminating zero, so the strings below are built up to the end pointers it returns.
  const auto shortMm = std::to_chars(shortText, shortText + sizeof shortText, shortSideMm,
                                     std::chars_format::fixed, 0);
  const auto longMm =
      std::to_chars(longText, longText + sizeof longText, longSideMm, std::chars_format::fixed, 0);
  // An infinity is written as text without an error, so the error codes alone would let it
  // through.
  if (shortMm.ec != std::errc() || longMm.ec != std::errc() || !std::isfinite(longSideMm))
    return std::string(kUnknownSizeName);
  return std::string(shortText, shortMm.ptr) + " \u00d7 " + std::string(longText, longMm.ptr) +
         " mm";
}

Orientation PageOrientation(double widthPt, double heightPt, int rotation) {
  const bool swap = rotation == 90 || rotation == 270;
  const double seenWidth = std::fabs(swap ? heightPt : widthPt);
  const double seenHeight = std::fabs(swap ? widthPt : heightPt);
  return seenWidth > seenHeight ? Orientation::kLandscape : Orientation::kPortrait;
}

int NormaliseRotation(long long rotate) {
  if (rotate % 90 != 0) return 0;
  // The remainder keeps the sign of `rotate`, so a full turn is added before the second one: -90
  // becomes 270, and 450 becomes 90.
  const long long turned = ((rotate % 360) + 360) % 360;
  return static_cast<int>(turned);
}

std::int64_t A4EquivalentHundredths(double totalAreaPt2) {
  const double hundredths = totalAreaPt2 / kA4AreaPt2 * 100.0;
  // llround has no usable result beyond the range of long long, which ends near 9.22e18, so such
  // areas count as 0.
  if (!std::isfinite(hundredths) || std::fabs(hundredths) > 9e18) return 0;
  return static_cast<std::int64_t>(std::llround(hundredths));
}

std::string FormatHundredths(std::int64_t hundredths) {
  const bool negative = hundredths < 0;
  // Negating as unsigned also gives the right magnitude for the lowest int64 value, whose negative
  // has no signed form. -5 has magnitude 5 and prints as "-0.05".
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(hundredths)
                                                : static_cast<unsigned long long>(hundredths);
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%02llu", negative ? "-" : "", magnitude / 100,
                magnitude % 100);
  return text;
}

namespace {

std::string PageRange(std::int64_t first, std::int64_t last) {
  if (first == last) return "Page " + std::to_string(first);
  return "Pages " + std::to_string(first) + "-" + std::to_string(last);
}

// "2, 5-7, 9" (at most `maxItems` items, then ", ...").
std::string PageRanges(const std::vector<std::int64_t>& pages, std::size_t maxItems = 30) {
  std::string out;
  std::size_t items = 0;
  for (std::size_t i = 0; i < pages.size();) {
    // j moves to the last page that follows on without a gap, and i resumes after it. A repeated
    // or out-of-order page just starts a new item.
    std::size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    // Tested before an item is written, so the dots appear only when a further item exists;
    // exactly `maxItems` items end without them.
    if (items == maxItems) return out + ", ...";
    if (!out.empty()) out += ", ";
    out += std::to_string(pages[i]);
    if (j > i) out += "-" + std::to_string(pages[j]);
    ++items;
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string DescribePageFacts(const PageFacts& facts, std::size_t maxRuns) {
  std::string out;
  // The line break goes before every line but the first, so the text never ends in one.
  const auto line = [&out](const std::string& text) {
    if (!out.empty()) out += '\n';
    out += text;
  };
  if (facts.sizesRead) {
    for (std::size_t i = 0; i < facts.sizes.size(); ++i) {
      // With 25 runs and a `maxRuns` of 20, twenty lines are followed by "... and 5 more".
      if (i == maxRuns) {
        line("... and " + std::to_string(facts.sizes.size() - maxRuns) + " more");
        break;
      }
      const SizeRun& run = facts.sizes[i];
      line(PageRange(run.first, run.last) + ": " + PaperSizeName(run.widthPt, run.heightPt) +
           (PageOrientation(run.widthPt, run.heightPt, run.rotation) == Orientation::kPortrait
                ? " portrait"
                : " landscape"));
    }
  }
  if (facts.colourRead) {
    // "none" means the colours were read and no page had any; colours that were not read add no
    // line at all.
    line("Colour pages: " + (facts.colourPages.empty() ? "none" : PageRanges(facts.colourPages)));
    if (!facts.unknownPages.empty()) line("Unknown pages: " + PageRanges(facts.unknownPages));
  }
  return out;
}

}  // namespace quorvel
