// SPDX-License-Identifier: GPL-3.0-or-later
// Page boxes read the way poppler reads them, for the fast engine's walk of the page
// tree: the same doubles from the same digits, the same normalised rectangles, the same
// clipping. Anything read differently by different readers is refused (the caller then
// hands the file over), never guessed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/PageFacts.h"
#include "worker/engines/PdfSyntax.h"

namespace quorvel::engines {

struct PdfBox {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The double poppler's lexer makes of a number's text (an integer, or digits with one
// point and a sign in front). False for forms it reads another way ("+1") and for
// integer parts too long to stay exact.
bool ReadPdfNumber(std::string_view text, double& out);

// A box written as a direct array of four direct numbers, its corners put in order.
// False for anything else, and for the all-zero box poppler ignores.
bool ReadPdfBox(const std::uint8_t* data, const Value& array, PdfBox& out);

// `crop` clipped to `media`; false when they do not overlap in a box of some area.
bool ClipBox(const PdfBox& crop, const PdfBox& media, PdfBox& out);

}  // namespace quorvel::engines
