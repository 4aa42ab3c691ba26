// SPDX-License-Identifier: GPL-3.0-or-later
// The one table of named paper sizes, and how a page is matched to it. A page matches
// a size when each side is within kSizeTolerancePt of it, either way round (a landscape
// A4 is an A4). A page that matches none is "other", named by its sides in whole
// millimetres, short side first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/PageFacts.h"

namespace quorvel {

inline constexpr double kSizeTolerancePt = 3.0;  // about 1 mm, inclusive

struct PaperSize {
  std::string_view name;  // "A4", "Letter", ...
  double shortPt;
  double longPt;
};

// In the order summaries list them: ISO A0-A6, B4, B5, then the US sizes.
std::span<const PaperSize> NamedPaperSizes();

// The index in NamedPaperSizes() of the size that matches, or -1 for "other".
int MatchPaperSize(double widthPt, double heightPt);

// The size's name, or "W × H mm" (short side first, rounded to whole millimetres), or
// kUnknownSizeName for sides too large to write so.
std::string PaperSizeName(double widthPt, double heightPt);
inline constexpr std::string_view kUnknownSizeName = "unknown size";

enum class Orientation { kPortrait, kLandscape };
// Of the page as seen, after `rotation` (90 and 270 swap the sides). A square page
// is portrait.
Orientation PageOrientation(double widthPt, double heightPt, int rotation);

// Normalises any multiple of 90 (negative too) to 0, 90, 180 or 270; other values are
// taken as 0, as viewers do.
int NormaliseRotation(long long rotate);

// A4 equivalents in hundredths: area / A4 area, rounded half away from zero to the
// nearest hundredth. A file's figure is the rounded sum over its pages; totals add the
// files' figures, so subtotals always add up to their parent.
std::int64_t A4EquivalentHundredths(double totalAreaPt2);
inline constexpr double kA4AreaPt2 = (210.0 * 72.0 / 25.4) * (297.0 * 72.0 / 25.4);

// "2.00", "0.50", "12345.67": hundredths as a decimal text ("C" locale).
std::string FormatHundredths(std::int64_t hundredths);

// A few lines for people on a file's facts (the window's Pages cell tooltip): one line
// per size run ("Pages 1-10: A4 portrait"), at most `maxRuns` of them, then the colour
// and unknown pages as ranges. Empty when nothing was read.
std::string DescribePageFacts(const PageFacts& facts, std::size_t maxRuns = 20);

}  // namespace quorvel
