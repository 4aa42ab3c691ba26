// SPDX-License-Identifier: GPL-3.0-or-later
// The fallback for pages the exact pass cannot decide: a render at low resolution with
// anti-aliasing off (so a hairline keeps its full colour), clipped to the crop box, with
// annotations and optional content as for printing, judged pixel by pixel.
#pragma once

#include <memory>
#include <optional>

class Annot;
class PDFDoc;
class Page;

namespace quorvel::colour {

class BoundedSplash;

class PageRenderer {
 public:
  explicit PageRenderer(PDFDoc& doc);
  ~PageRenderer();
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  // The share of the page's pixels that are a hue (0 when none), or nothing when the
  // page could not be rendered. A render that decides the verdict keeps small marks at
  // 72 dpi; one that only measures the area can be coarser. `abortCheck` is handed to
  // poppler's interpreter, which stops drawing when it says so.
  std::optional<double> HueShare(Page& page, double dpi = 72, bool (*abortCheck)(void*) = nullptr);

 private:
  PDFDoc& doc_;
  std::unique_ptr<BoundedSplash> dev_;
};

// Keeps only annotations that print: a hyperlink border without the print flag is on
// screen only.
bool AnnotationPrints(Annot* annot, void* unused);

}  // namespace quorvel::colour
