// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/colour/ColourRender.h"

#include <Annot.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cmath>

#include "worker/colour/ColourSpaces.h"

namespace quorvel::colour {
namespace {

constexpr double kMaxPixels = 4.0e6;  // posters get a lower resolution, not more memory
// Pattern tiles a page's render may draw: as many as it has pixels at most. Poppler draws
// a pattern cell by cell without asking whether to stop, so a /XStep of 0.01 would be
// billions of cells; past this the render gives up and its page stays undecided.
constexpr double kMaxTiles = kMaxPixels;

}  // namespace

// The renderer, with the work of its tiling patterns bounded (see kMaxTiles).
class BoundedSplash : public SplashOutputDev {
 public:
  using SplashOutputDev::SplashOutputDev;

  void startPage(int pageNum, GfxState* state, XRef* pageXref) override {
    tiles_ = 0;
    gaveUp_ = false;
    SplashOutputDev::startPage(pageNum, state, pageXref);
  }
  bool tilingPatternFill(GfxState* state, Gfx* gfx, Catalog* catalog, GfxTilingPattern* tPat,
                         const double* mat, int x0, int y0, int x1, int y1, double xStep,
                         double yStep) override {
    tiles_ += std::max(0.0, (static_cast<double>(x1) - x0) * (static_cast<double>(y1) - y0));
    if (gaveUp_ || !(tiles_ <= kMaxTiles)) {
      gaveUp_ = true;
      return true;  // drawn: the page's answer is given up, not its cells
    }
    return SplashOutputDev::tilingPatternFill(state, gfx, catalog, tPat, mat, x0, y0, x1, y1, xStep,
                                              yStep);
  }
  bool GaveUp() const { return gaveUp_; }

 private:
  double tiles_ = 0;
  bool gaveUp_ = false;
};

bool AnnotationPrints(Annot* annot, void*) {
  return annot != nullptr && (annot->getFlags() & Annot::flagPrint) != 0;
}

PageRenderer::PageRenderer(PDFDoc& doc) : doc_(doc) {}

PageRenderer::~PageRenderer() = default;

std::optional<double> PageRenderer::HueShare(Page& page, double maxDpi, bool (*abortCheck)(void*)) {
  if (!dev_) {
    SplashColor paper = {255, 255, 255};
    dev_ = std::make_unique<BoundedSplash>(splashModeRGB8, 1, false, paper);
    dev_->setFontAntialias(false);
    dev_->setVectorAntialias(false);
    dev_->startDoc(&doc_);
  }
  const double inches = (page.getCropWidth() / 72.0) * (page.getCropHeight() / 72.0);
  if (!(inches > 0)) return std::nullopt;
  const double dpi = std::min(maxDpi, std::sqrt(kMaxPixels / inches));
  page.displaySlice(dev_.get(), dpi, dpi, 0, false, true, -1, -1, -1, -1, true, abortCheck, nullptr,
                    AnnotationPrints, nullptr);
  SplashBitmap* bitmap = dev_->getBitmap();
  if (dev_->GaveUp() || bitmap == nullptr || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0)
    return std::nullopt;
  const unsigned char* data = bitmap->getDataPtr();
  std::int64_t hue = 0;
  for (int y = 0; y < bitmap->getHeight(); ++y) {
    const unsigned char* px = data + static_cast<std::ptrdiff_t>(y) * bitmap->getRowSize();
    for (int x = 0; x < bitmap->getWidth(); ++x, px += 3) {
      if (std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}) > kHueThreshold) ++hue;
    }
  }
  return static_cast<double>(hue) / (static_cast<double>(bitmap->getWidth()) * bitmap->getHeight());
}

}  // namespace quorvel::colour
