// SPDX-License-Identifier: GPL-3.0-or-later
// Which pages of a document print in colour: a page is colour when anything that prints
// on it is painted in a hue (max(R,G,B) - min(R,G,B) > 8 of 255 after conversion to
// RGB); greys and blacks from any ink are black-and-white. A page the checker cannot
// decide is "unknown", never guessed.
#pragma once

#include "support/PageFacts.h"

class PDFDoc;

namespace quorvel::colour {

// Checks every page of a document poppler opened (pages 1..getNumPages()) and fills
// the colour fields of `facts` (colourRead, colourPages, unknownPages,
// colourAreaHundredths). Never throws; runs inside the worker, under its limits.
void CheckPageColours(PDFDoc& doc, PageFacts& facts);

}  // namespace quorvel::colour
