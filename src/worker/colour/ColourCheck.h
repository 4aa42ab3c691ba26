// SPDX-License-Identifier: GPL-3.0-or-later
// Which pages of a document print in colour: a page is colour when anything that prints
// on it is painted in a hue (max(R,G,B) - min(R,G,B) > 8 of 255 after conversion to
// RGB); greys and blacks from any ink are black-and-white. A page the checker cannot
// decide is "unknown", never guessed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "support/PageFacts.h"

class PDFDoc;

namespace quorvel::colour {

// Checks pages 1..`pages` of a document poppler opened, as the page tree lists them
// (the leaves, whatever /Count says: the caller passes the count it reports, so the
// count and the colour list agree on which pages exist), and fills the colour fields of
// `facts` (colourRead, colourPages, unknownPages, colourAreaHundredths). A listed page
// poppler cannot give is unknown. Never throws; runs inside the worker, under its limits.
void CheckPageColours(PDFDoc& doc, std::int64_t pages, PageFacts& facts);

// The same over every leaf the page tree lists.
void CheckPageColours(PDFDoc& doc, PageFacts& facts);

// When the checker must stop: pages it has not decided by then are unknown, and the
// file keeps its count. The worker sets it before each file from the file's time limit,
// so a slow check never turns a counted file into a timed-out one. None by default.
void SetCheckDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);

// How much more memory the checker may hold than the process held when a document's
// check started (0, the default: no bound). Past it the check stops as at its deadline:
// a content stream that only ever builds one path ends with its pages unknown, not at
// the worker's memory cap.
void SetCheckMemory(std::size_t bytes);

// Called once a document's check starts, before its first page, with the pages to check
// and the facts as they stand then (no colour yet): the worker sends the count ahead with
// every page unknown, so that a check that never ends (a render poppler cannot
// interrupt, killed by the time limit) still leaves the file its count. None by default.
using CheckStarting = void (*)(std::int64_t pages, const PageFacts& before);
void SetCheckStarting(CheckStarting starting);

}  // namespace quorvel::colour
