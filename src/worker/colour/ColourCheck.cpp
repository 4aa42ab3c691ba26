// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/colour/ColourCheck.h"

#include <PDFDoc.h>

namespace quorvel::colour {

// Until the checker exists every page is reported as one it could not check.
void CheckPageColours(PDFDoc& doc, PageFacts& facts) {
  facts.colourRead = true;
  facts.colourPages.clear();
  facts.colourAreaHundredths.clear();
  facts.unknownPages.clear();
  const int pages = doc.getNumPages();
  for (int page = 1; page <= pages; ++page) facts.unknownPages.push_back(page);
}

}  // namespace quorvel::colour
