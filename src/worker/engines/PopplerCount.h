// SPDX-License-Identifier: GPL-3.0-or-later
// The full parser's count: poppler opens the document; the count comes from the page
// tree's root /Count when it can be right, else from a walk of the tree's leaves. The
// linearization hint /N is never asked (poppler's own getNumPages trusts it).
#pragma once

#include <string>

#include "support/PageFacts.h"
#include "worker/engines/DocumentCount.h"

namespace quorvel::engines {

// On a file the caller has open: poppler reads this descriptor (a duplicate of it) and
// never opens the file again by name, so what it counts is what the caller tested.
DocumentCount CountWithPoppler(int fd);
// By name (benchmarks and tests): opens the file, then as above.
DocumentCount CountWithPoppler(const std::string& path);

// A count that also reads page facts (`wanted` is not 0). With kFactSizes the count is
// the number of the page tree's leaves, each counted as often as it is listed (a node
// that is its own ancestor makes the document damaged), whatever the root's /Count
// says; each page's size is poppler's crop box (clipped to the media box) and rotation.
// With kFactColour the colour checker reads every page. Facts that cannot be read are
// left unread (sizesRead or colourRead false), never guessed.
DocumentCount CountWithPopplerFacts(int fd, FactsWanted wanted, PageFacts& facts);

// Limits of the leaf walk; a tree past them "cannot be walked".
inline constexpr int kMaxPageTreeDepth = 256;
inline constexpr long kMaxPageTreeNodes = 10'000'000;

}  // namespace quorvel::engines
