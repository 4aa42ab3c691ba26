// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PaperSizes.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Checks how page sizes are named, how rotations are normalised and how areas become A4
// equivalents. Sizes reach the code under test in points, so Mm converts at 72 points to 25.4 mm,
// which makes Mm(210) about 595.28. Two suites, one built from the table of named sizes and one
// written by hand, feed the same test body, while the plain tests below loop over small tables of
// their own.
constexpr double Mm(double mm) { return mm * 72.0 / 25.4; }

struct SizeCase {
  double width;
  double height;
  const char* name;
};

class PaperSizeNameTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PaperSizeNameTest, MatchesWithinTheToleranceEitherWayRound) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(PaperSizeName(c.width, c.height), c.name) << c.width << " x " << c.height;
  // The same text is expected with the sides swapped, so an unnamed size is written shorter side
  // first whichever way the page lies.
  EXPECT_EQ(PaperSizeName(c.height, c.width), c.name) << c.height << " x " << c.width;
}

// Every named size at its exact value and at both edges of the tolerance, and just
// beyond it.
std::vector<SizeCase> EdgeCases() {
  std::vector<SizeCase> cases;
  for (const PaperSize& size : NamedPaperSizes()) {
    const char* name = size.name.data();
    cases.push_back({size.shortPt, size.longPt, name});
    // Both sides are off by the full 3 points at once and still match. At 3.01 points the name is
    // lost, as in the suite below: 210 mm plus 3.01 points is about 211.06 mm and reads 211.
    cases.push_back({size.shortPt + 3.0, size.longPt - 3.0, name});
    cases.push_back({size.shortPt - 3.0, size.longPt + 3.0, name});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(NamedSizes, PaperSizeNameTest, ::testing::ValuesIn(EdgeCases()));

INSTANTIATE_TEST_SUITE_P(Other, PaperSizeNameTest,
                         ::testing::Values(SizeCase{Mm(210) + 3.01, Mm(297), "211 \u00d7 297 mm"},
                                           SizeCase{Mm(210), Mm(297) - 3.01, "210 \u00d7 296 mm"},
                                           SizeCase{100, 100, "35 \u00d7 35 mm"},
                                           SizeCase{0, 0, "0 \u00d7 0 mm"}));

TEST(PaperSizesTest, NamedSizesAreFarEnoughApartThatNoPageMatchesTwo) {
  const auto sizes = NamedPaperSizes();
  for (size_t i = 0; i < sizes.size(); ++i) {
    // The result is an index into the same list, so a page claimed by an earlier entry shows up as
    // a lower number.
    EXPECT_EQ(MatchPaperSize(sizes[i].shortPt, sizes[i].longPt), static_cast<int>(i))
        << sizes[i].name;
  }
}

TEST(PaperSizesTest, RotationNormalisesAndDecidesOrientation) {
  struct Case {
    long long rotate;
    int normalised;
  };
  // Whole turns drop out, so 450 becomes 90 and -90 becomes 270; 45 is no quarter turn and counts
  // as 0.
  for (const Case c : {Case{0, 0}, Case{90, 90}, Case{180, 180}, Case{270, 270}, Case{-90, 270},
                       Case{450, 90}, Case{-720, 0}, Case{45, 0}}) {
    EXPECT_EQ(NormaliseRotation(c.rotate), c.normalised) << c.rotate;
  }
  EXPECT_EQ(PageOrientation(Mm(210), Mm(297), 0), Orientation::kPortrait);
  // A quarter turn swaps the sides, so an upright sheet is shown 297 mm wide and 210 mm high.
  EXPECT_EQ(PageOrientation(Mm(210), Mm(297), 90), Orientation::kLandscape);
  EXPECT_EQ(PageOrientation(Mm(297), Mm(210), 270), Orientation::kPortrait);
  EXPECT_EQ(PageOrientation(Mm(297), Mm(210), 180), Orientation::kLandscape);
  EXPECT_EQ(PageOrientation(500, 500, 0), Orientation::kPortrait);
}

TEST(PaperSizesTest, A4EquivalentsRoundToHundredths) {
  struct Case {
    double area;
    const char* text;
  };
  // 148 x 210 mm is 31080 of A4's 62370 square mm, 0.498, hence 0.50. Half a hundredth rounds up,
  // anything less rounds down.
  for (const Case c : {Case{Mm(297) * Mm(420), "2.00"}, Case{Mm(148) * Mm(210), "0.50"},
                       Case{Mm(841) * Mm(1189), "16.03"}, Case{kA4AreaPt2 * 0.005, "0.01"},
                       Case{kA4AreaPt2 * 0.0049, "0.00"}, Case{0, "0.00"}}) {
    EXPECT_EQ(FormatHundredths(A4EquivalentHundredths(c.area)), c.text) << c.area;
  }
  // In whole numbers -5 / 100 is 0, which has no sign, so the minus has to be written separately.
  EXPECT_EQ(FormatHundredths(-5), "-0.05");
}

}  // namespace
}  // namespace quorvel
