// SPDX-License-Identifier: GPL-3.0-or-later
// Page facts as the worker sends them: what goes in comes out, and bytes that are not
// one well-formed encoding are refused before anything they claim is allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "support/PageFactsCodec.h"

namespace quorvel {
namespace {

// Checks the page-facts encoding from three sides: facts survive encoding and decoding, damaged
// bytes are refused, and an unsound fact is dropped on its own when the decoder is told to leave
// it unread. Tables of named cases feed parameterized tests. Patched() overwrites parts of the
// encoding of Mixed() at fixed offsets, so a change to the runs or colour lists built here also
// means rechecking those offsets and the page counts the cases expect.
PageFacts Mixed() {
  PageFacts facts;
  facts.sizesRead = true;
  facts.statedCount = 5;
  facts.sizes = {
      {595.28, 841.89, 0, 1, 10}, {841.89, 1190.55, 90, 11, 11}, {612, 792, 270, 12, 12}};
  facts.colourRead = true;
  facts.colourPages = {2, 11};
  facts.colourAreaHundredths = {150, 10000};
  facts.unknownPages = {12};
  return facts;
}

struct RoundTripCase {
  const char* name;
  PageFacts facts;
  // GoogleTest finds this through argument-dependent lookup and prints the case name in place of a
  // dump of the object's bytes.
  friend void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }
};

// The colour lists are emptied along with the flag, because data left behind an unset flag could
// not be expected to come back equal.
PageFacts SizesOnly() {
  PageFacts facts = Mixed();
  facts.colourRead = false;
  facts.colourPages.clear();
  facts.colourAreaHundredths.clear();
  facts.unknownPages.clear();
  facts.statedCount = -1;
  return facts;
}

// A root that states a negative /Count: the leaves are the count, the number is told.
PageFacts NegativeStatedCount() {
  PageFacts facts = SizesOnly();
  facts.statedCount = -3;
  return facts;
}

PageFacts ColourOnly() {
  PageFacts facts = Mixed();
  facts.sizesRead = false;
  facts.sizes.clear();
  return facts;
}

// Both facts are read but every list is empty, so the flags alone must carry the difference
// between "read, nothing there" and "not read".
PageFacts NoPages() {
  PageFacts facts;
  facts.sizesRead = true;
  facts.colourRead = true;
  return facts;
}

const RoundTripCase kRoundTrips[] = {
    {"Nothing", PageFacts{}},     {"SizesOnly", SizesOnly()},
    {"ColourOnly", ColourOnly()}, {"Both", Mixed()},
    {"NoPages", NoPages()},       {"NegativeStatedCount", NegativeStatedCount()},
};

class PageFactsRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PageFactsRoundTrip, DecodesToWhatWasEncoded) {
  const std::string bytes = EncodePageFacts(GetParam().facts);
  const std::optional<PageFacts> decoded = DecodePageFacts(bytes);
  // An assertion, not an expectation: the next line dereferences the optional.
  ASSERT_TRUE(decoded.has_value()) << GetParam().name << ": " << bytes.size() << " bytes";
  EXPECT_TRUE(*decoded == GetParam().facts) << GetParam().name;
}

// Tries every proper prefix, from no bytes to one short of the whole, then one zero byte too many.
// The decoder must therefore use up its input exactly, not just find enough of it.
TEST_P(PageFactsRoundTrip, EveryShorterOrLongerFormIsRefused) {
  const std::string bytes = EncodePageFacts(GetParam().facts);
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(DecodePageFacts(std::string_view(bytes).substr(0, length)).has_value())
        << GetParam().name << ": cut to " << length << " of " << bytes.size();
  }
  EXPECT_FALSE(DecodePageFacts(bytes + '\0').has_value()) << GetParam().name << ": one byte more";
}

// The last argument turns each row's name into part of the test name, so names must be unique
// within a table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Facts, PageFactsRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Offsets in the encoding of Mixed(): version, flags, stated count, run count, runs.
constexpr size_t kFlags = 1;
// One byte each for version and flags, then eight for the stated count: offset 10.
constexpr size_t kRunCount = 2 + 8;
constexpr size_t kFirstRun = kRunCount + 4;
// Width, height, rotation, first page, last page: 34 bytes. Within a run, height is at +8,
// rotation at +16, first page at +18 and last page at +26.
constexpr size_t kRunBytes = 8 + 8 + 2 + 8 + 8;
// The 3 is the number of runs in Mixed(): 14 + 3 * 34 = 116.
constexpr size_t kColourCount = kFirstRun + 3 * kRunBytes;

// T sets how many bytes are overwritten, so callers name it: a plain 2 would deduce int and spill
// over the fields after a one-byte one. The value goes in with the host's byte order, and offset +
// sizeof value must stay within the encoding.
template <typename T>
std::string Patched(size_t offset, T value) {
  std::string bytes = EncodePageFacts(Mixed());
  std::memcpy(bytes.data() + offset, &value, sizeof value);
  return bytes;
}

struct HostileCase {
  const char* name;
  std::string bytes;
  friend void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }
};

// Each patched row spoils one field and leaves the rest as encoded. Writing 11 over the first
// colour page turns 2, 11 into 11, 11, so a repeated page is refused too. Flags of 7 add a bit to
// the two in use, while 2 drops the sizes bit with the runs still present.
const HostileCase kHostile[] = {
    {"Empty", ""},
    {"OtherVersion", Patched<std::uint8_t>(0, 2)},
    {"UnknownFlag", Patched<std::uint8_t>(kFlags, 7)},
    {"RunCountPastTheBytes", Patched<std::uint32_t>(kRunCount, 0xFFFFFFFFu)},
    {"ColourCountPastTheBytes", Patched<std::uint32_t>(kColourCount, 1u << 30)},
    {"WidthNotANumber", Patched<double>(kFirstRun, std::numeric_limits<double>::quiet_NaN())},
    {"NegativeHeight", Patched<double>(kFirstRun + 8, -1.0)},
    {"RotationNotAQuarterTurn", Patched<std::uint16_t>(kFirstRun + 16, 45)},
    {"RotationFullTurn", Patched<std::uint16_t>(kFirstRun + 16, 360)},
    {"RunsDoNotStartAtPageOne", Patched<std::int64_t>(kFirstRun + 18, 2)},
    {"RunEndsBeforeItStarts", Patched<std::int64_t>(kFirstRun + 26, 0)},
    {"ColourPagesOutOfOrder", Patched<std::int64_t>(kColourCount + 4, 11)},
    {"ShareAboveAll",
     [] {
       // Patched from the end instead of by an offset constant; 10001 is one above the 10000 that
       // Mixed() holds as its largest share.
       std::string bytes = EncodePageFacts(Mixed());
       const std::uint16_t share = 10001;
       std::memcpy(bytes.data() + bytes.size() - 2, &share, sizeof share);
       return bytes;
     }()},
    {"SizesWithoutTheirFlag", Patched<std::uint8_t>(kFlags, 2)},
    {"WidthPastAnyPaper", Patched<double>(kFirstRun, 1e15)},
};

class PageFactsHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(PageFactsHostile, IsRefused) {
  EXPECT_FALSE(DecodePageFacts(GetParam().bytes).has_value())
      << GetParam().name << ": " << GetParam().bytes.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Bytes, PageFactsHostile, ::testing::ValuesIn(kHostile),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A worker's answer: a fact that is not sound is left unread, the other kept; bytes that
// are not one encoding are still refused whole.
struct UnsoundCase {
  const char* name;
  std::string bytes;
  std::int64_t pages;  // the count the facts go with
  bool sizesKept;
  bool colourKept;
  friend void PrintTo(const UnsoundCase& c, std::ostream* out) { *out << c.name; }
};

// The runs of Mixed() cover pages 1 to 12. Against 13 pages they fall one short and only the sizes
// go, since colour lists need not name every page. Against 11, the last run and the unknown page
// 12 both lie past the end, so both facts go.
const UnsoundCase kUnsound[] = {
    {"Sound", EncodePageFacts(Mixed()), 12, true, true},
    {"WidthNotANumber", Patched<double>(kFirstRun, std::numeric_limits<double>::quiet_NaN()), 12,
     false, true},
    {"WidthInfinite", Patched<double>(kFirstRun, std::numeric_limits<double>::infinity()), 12,
     false, true},
    {"WidthPastAnyPaper", Patched<double>(kFirstRun, 1e15), 12, false, true},
    {"RotationNotAQuarterTurn", Patched<std::uint16_t>(kFirstRun + 16, 45), 12, false, true},
    {"RunsDoNotStartAtPageOne", Patched<std::int64_t>(kFirstRun + 18, 2), 12, false, true},
    {"SizesShortOfTheCount", EncodePageFacts(Mixed()), 13, false, true},
    {"PagesPastTheCount", EncodePageFacts(Mixed()), 11, false, false},
    {"ColourPagesOutOfOrder", Patched<std::int64_t>(kColourCount + 4, 11), 12, true, false},
};

class PageFactsUnsound : public ::testing::TestWithParam<UnsoundCase> {};

TEST_P(PageFactsUnsound, IsUnreadForAWorkerAndRefusedForTheCache) {
  const UnsoundCase& c = GetParam();
  const std::optional<PageFacts> decoded = DecodePageFacts(c.bytes, UnsoundFact::kUnread, c.pages);
  ASSERT_TRUE(decoded.has_value()) << c.name;
  EXPECT_EQ(decoded->sizesRead, c.sizesKept) << c.name;
  EXPECT_EQ(decoded->sizes, c.sizesKept ? Mixed().sizes : std::vector<SizeRun>{}) << c.name;
  EXPECT_EQ(decoded->colourRead, c.colourKept) << c.name;
  EXPECT_EQ(decoded->colourPages, c.colourKept ? Mixed().colourPages : std::vector<std::int64_t>{})
      << c.name;
  EXPECT_EQ(decoded->unknownPages,
            c.colourKept ? Mixed().unknownPages : std::vector<std::int64_t>{})
      << c.name;
  // The stated count, 5 here, survives even when both facts are dropped, and it need not match the
  // page count.
  EXPECT_EQ(decoded->statedCount, Mixed().statedCount) << c.name;
  // The same bytes and page count under kRefuse: one unsound fact is enough to lose the whole, so
  // only the row that keeps both decodes.
  EXPECT_EQ(DecodePageFacts(c.bytes, UnsoundFact::kRefuse, c.pages).has_value(),
            c.sizesKept && c.colourKept)
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(Bytes, PageFactsUnsound, ::testing::ValuesIn(kUnsound),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Leaving facts unread forgives bad values, not missing bytes: every proper prefix still yields
// nothing, even with the right page count of 12.
TEST(PageFactsCodec, CutBytesAreRefusedEvenForAWorker) {
  const std::string bytes = EncodePageFacts(Mixed());
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(
        DecodePageFacts(std::string_view(bytes).substr(0, length), UnsoundFact::kUnread, 12)
            .has_value())
        << "cut to " << length << " of " << bytes.size();
  }
}

TEST(PageFactsCodec, RefusesMoreThanTheBound) {
  // One byte over the limit, the shortest input that exceeds it.
  const std::string huge(kMaxEncodedFacts + 1, '\0');
  EXPECT_FALSE(DecodePageFacts(huge).has_value()) << huge.size();
}

}  // namespace
}  // namespace quorvel
