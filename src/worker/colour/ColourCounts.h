// SPDX-License-Identifier: GPL-3.0-or-later
// How the checker reached its answers, for the benchmark: how many pages the exact pass
// settled alone and how many needed a render.
#pragma once

#include <cstdint>

#include "support/PageFacts.h"

class PDFDoc;

namespace quorvel::colour {

struct CheckCounts {
  std::int64_t pages = 0;
  std::int64_t exact = 0;     // answered without rendering
  std::int64_t rendered = 0;  // answered from a render
  std::int64_t unknown = 0;
  std::int64_t areaRendered = 0;  // colour pages settled exactly whose area was rendered
};

// CheckPageColours, also adding to `counts`.
void CheckPageColoursCounted(PDFDoc& doc, PageFacts& facts, CheckCounts& counts);
void CheckPageColoursCounted(PDFDoc& doc, std::int64_t pages, PageFacts& facts,
                             CheckCounts& counts);

}  // namespace quorvel::colour
