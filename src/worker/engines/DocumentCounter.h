// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's one entry point for a page count: the fast engine first, the full parser
// (poppler) for every file the engine hands over. QUORVEL_ENGINE=poppler turns the fast
// engine off (for measurements and the agreement check).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/PageFacts.h"
#include "worker/engines/DocumentCount.h"
#include "worker/engines/FastPageCount.h"

namespace quorvel::engines {

DocumentCount CountDocument(const std::string& path);
// The same for a file the caller has open as `fd`: both engines read that descriptor,
// so the file counted is the file the caller opened (and tested), whatever the name
// points to by then. `regularSize`: the caller's own stat of `fd` found a regular file
// of this size (spares the engine another).
DocumentCount CountOpenDocument(int fd, std::optional<std::uint64_t> regularSize = std::nullopt);
// The same, filling the page facts `wanted` asks for (nothing when it is 0). The count
// and its kind are the ones the call above gives, whatever facts are asked for.
DocumentCount CountOpenDocument(int fd, FactsWanted wanted, PageFacts& facts,
                                std::optional<std::uint64_t> regularSize = std::nullopt);

// The fast engine alone, on a file by name (a file it cannot open is handed over).
FastAnswer CountWithFastEngine(const std::string& path);

bool FastEngineEnabled();

// The process's fast engine, for its totals.
const FastPageCount& FastEngine();

}  // namespace quorvel::engines
