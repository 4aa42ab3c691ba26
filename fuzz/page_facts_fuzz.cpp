// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the decoder of the page facts a worker sends: any bytes, no crash,
// no read outside them. What it accepts is exactly one encoding (encoded again it gives the
// same bytes, decoded again the same facts), and holds what rows and summaries rely on:
// runs from page 1 on, in order, with real sides and right-angle rotations; colour lists
// only when colour was read, ascending, with one share of at most 100 % per colour page.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "support/PageFactsCodec.h"

namespace {

void RequireAscendingPages(const std::vector<std::int64_t>& pages) {
  std::int64_t previous = 0;
  for (const std::int64_t page : pages) {
    FUZZ_REQUIRE(page > previous);
    previous = page;
  }
}

void RequirePromises(const quorvel::PageFacts& facts) {
  FUZZ_REQUIRE(facts.sizesRead || facts.sizes.empty());
  std::int64_t last = 0;
  for (const quorvel::SizeRun& run : facts.sizes) {
    // No run can follow the last page there is.
    std::int64_t next = 0;
    FUZZ_REQUIRE(!__builtin_add_overflow(last, 1, &next) && run.first == next);
    FUZZ_REQUIRE(run.last >= run.first);
    FUZZ_REQUIRE(std::isfinite(run.widthPt) && run.widthPt >= 0);
    FUZZ_REQUIRE(std::isfinite(run.heightPt) && run.heightPt >= 0);
    FUZZ_REQUIRE(run.rotation == 0 || run.rotation == 90 || run.rotation == 180 ||
                 run.rotation == 270);
    last = run.last;
  }
  FUZZ_REQUIRE(facts.colourRead || (facts.colourPages.empty() && facts.unknownPages.empty()));
  RequireAscendingPages(facts.colourPages);
  RequireAscendingPages(facts.unknownPages);
  FUZZ_REQUIRE(facts.colourAreaHundredths.size() == facts.colourPages.size());
  for (const std::uint16_t share : facts.colourAreaHundredths) FUZZ_REQUIRE(share <= 10000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<quorvel::PageFacts> facts = quorvel::DecodePageFacts(bytes);
  if (!facts) return 0;
  RequirePromises(*facts);
  const std::string again = quorvel::EncodePageFacts(*facts);
  FUZZ_REQUIRE(again == bytes);
  const std::optional<quorvel::PageFacts> twice = quorvel::DecodePageFacts(again);
  FUZZ_REQUIRE(twice.has_value() && *twice == *facts);
  return 0;
}
