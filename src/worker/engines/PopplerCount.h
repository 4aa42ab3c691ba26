// SPDX-License-Identifier: GPL-3.0-or-later
// The full parser's count: poppler opens the document; the count comes from the page
// tree's root /Count when it can be right, else from a walk of the tree's leaves. The
// linearization hint /N is never asked (poppler's own getNumPages trusts it).
#pragma once

#include <optional>
#include <string>

#include "support/PageFacts.h"
#include "worker/engines/DocumentCount.h"

namespace quorvel::engines {

// On a file the caller has open: poppler reads this descriptor (a duplicate of it) and
// never opens the file again by name, so what it counts is what the caller tested.
DocumentCount CountWithPoppler(int fd);
// By name (benchmarks and tests): opens the file, then as above.
DocumentCount CountWithPoppler(const std::string& path);

// A count that also reads page facts (`wanted` is not 0). The count is the one
// CountWithPoppler gives (or `knownCount`, the fast engine's answer, when given): facts
// never change a file's count or status. The facts are of the document's first `count`
// pages in the order the catalog lists them, read by a walk that never visits more kid
// entries than the tree holds (plus one a page): with kFactSizes each page's crop box
// (clipped to the media box, scaled by /UserUnit) and rotation, for every page or for
// none; with kFactColour the colour checker reads each page, and a page the walk cannot
// reach is unknown. Facts that cannot be read are left unread, never guessed.
DocumentCount CountWithPopplerFacts(int fd, FactsWanted wanted, PageFacts& facts,
                                    std::optional<long> knownCount = std::nullopt);

// Limits of the leaf walk; a tree past them "cannot be walked".
inline constexpr int kMaxPageTreeDepth = 256;
inline constexpr long kMaxPageTreeNodes = 10'000'000;

}  // namespace quorvel::engines
