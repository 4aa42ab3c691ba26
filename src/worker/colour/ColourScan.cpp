// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/colour/ColourScan.h"

#include <Gfx.h>
#include <GfxState.h>
#include <PDFDoc.h>
#include <Stream.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "worker/colour/ColourSpaces.h"

namespace quorvel::colour {
namespace {

constexpr double kCellPt = 2.0;         // area grid cell: about 0.7 mm
constexpr int kMaxGridCells = 4000000;  // a poster-sized page gets coarser cells instead
constexpr int kMaxTileDepth = 8;        // patterns painting patterns
// Tiles read per page: a pattern that paints itself many times at each level would
// otherwise cost its count to the power of the depth.
constexpr int kMaxTilesRead = 256;
// Pieces a stroke segment is marked in: finer than a cell on any page, bounded for a
// hostile coordinate.
constexpr int kMaxPieces = 4096;
// The share of a glyph's box (a quarter of the size below the baseline to the size above,
// along the advance) that its ink covers in typical text: the area counts glyphs by it,
// as the checker does not rasterise fonts.
constexpr double kGlyphInk = 0.2;
constexpr int kShadingSamples = 256;  // per axis: finer than any 8-bit colour step
// Hue paint kept for a later cover to hide, per page; paint past it is taken as fixed
// (a cover is looked for among all of them at each grey rectangle).
constexpr std::size_t kMaxHueBoxes = 1024;
// The least width and height a mark of hue paint is taken to have when it comes to being
// covered: a printer draws even a degenerate fill a dot wide, wherever it falls.
constexpr double kLeastMarkPt = 0.5;

bool IsAxisAlignedRectangle(GfxState* state, const GfxPath* path) {
  if (path == nullptr || path->getNumSubpaths() != 1) return false;
  const GfxSubpath* sub = path->getSubpath(0);
  int n = sub->getNumPoints();
  if (n == 5 && sub->getX(4) == sub->getX(0) && sub->getY(4) == sub->getY(0)) n = 4;
  if (n != 4) return false;
  std::array<double, 4> xs{}, ys{};
  for (int i = 0; i < 4; ++i) state->transform(sub->getX(i), sub->getY(i), &xs[i], &ys[i]);
  constexpr double kEps = 0.01;
  // Each edge must run along one device axis.
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const bool vertical = std::fabs(xs[i] - xs[j]) < kEps;
    const bool horizontal = std::fabs(ys[i] - ys[j]) < kEps;
    if (!vertical && !horizontal) return false;
  }
  return true;
}

}  // namespace

Object FontlessResources::Stripped(const Object& font) {
  const bool cached = font.isRef();
  if (cached) {
    const auto found = fonts_.find({font.getRefNum(), font.getRefGen()});
    if (found != fonts_.end()) return found->second.copy();
  }
  Object dict = font.fetch(xref_);
  Object result = font.copy();
  if (dict.isDict()) {
    const Object subtype = dict.dictLookup("Subtype");
    if (subtype.isName("Type1") || subtype.isName("MMType1") || subtype.isName("TrueType")) {
      Dict* copy = dict.getDict()->copy(xref_);
      copy->remove("ToUnicode");
      const Object descriptor = dict.dictLookup("FontDescriptor");
      if (descriptor.isDict()) {
        Dict* bare = descriptor.getDict()->copy(xref_);
        for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) bare->remove(key);
        copy->set("FontDescriptor", Object(bare));
      }
      result = Object(copy);
    }
  }
  if (cached) fonts_.emplace(std::pair{font.getRefNum(), font.getRefGen()}, result.copy());
  return result;
}

Object FontlessResources::For(Dict* resources) {
  if (resources == nullptr) return Object(objNull);
  const Object fonts = resources->lookup("Font");
  if (!fonts.isDict()) return Object(objNull);
  Dict* bareFonts = new Dict(xref_);
  for (int i = 0; i < fonts.dictGetLength(); ++i)
    bareFonts->add(fonts.dictGetKey(i), Stripped(fonts.dictGetValNF(i)));
  Dict* copy = resources->copy(xref_);
  copy->set("Font", Object(bareFonts));
  return Object(copy);
}

ColourScanDev::ColourScanDev(PDFDoc& doc, double settledAbove, bool (*stop)(void*))
    : doc_(doc), fontless_(doc.getXRef()), stop_(stop), settledAbove_(settledAbove) {}

double ColourScanDev::HueArea() const {
  const double pageArea = pageWidth_ * pageHeight_;
  if (!(pageArea > 0) || gridW_ <= 0 || gridH_ <= 0) return 0;
  const double cellArea = (pageWidth_ / gridW_) * (pageHeight_ / gridH_);
  return std::min(1.0, (static_cast<double>(markedCells_) * cellArea + partialHueArea_) / pageArea);
}

ScanResult ColourScanDev::Result() const {
  ScanResult result = result_;
  result.certainHue = CertainHue();
  // Images left unread because the page was colour already: once the paint that made it
  // colour is covered, only the render can tell what they show.
  if (!result.certainHue && !hueBoxes_.empty()) result.uncertainHue = true;
  result.hueArea = HueArea();
  result.settled = Settled();
  return result;
}

// Only fixed hue ends the reading early: other hue paint may yet be covered.
bool ColourScanDev::Settled() const { return fixedHue_ && HueArea() > settledAbove_; }

void ColourScanDev::startPage(int, GfxState* state, XRef*) {
  // One device reads every page of a document (poppler keeps its ICC colour spaces with
  // the device), so each page starts from nothing.
  layers_.assign(1, Layer{});
  softMaskGroupDepth_ = 0;
  groupIsMask_.clear();
  textClip_ = false;
  tileDepth_ = 0;
  tilesRead_ = 0;
  tileVisible_ = Box{};
  partialHueArea_ = 0;
  markedCells_ = 0;
  result_ = ScanResult{};
  glyphs_.clear();
  fixedHue_ = false;
  hueBoxes_.clear();
  readHueBoxes_ = 0;
  pageWidth_ = state->getPageWidth();
  pageHeight_ = state->getPageHeight();
  double cell = kCellPt;
  while ((pageWidth_ / cell) * (pageHeight_ / cell) > kMaxGridCells) cell *= 2;
  gridW_ = std::max(1, static_cast<int>(std::ceil(pageWidth_ / cell)));
  gridH_ = std::max(1, static_cast<int>(std::ceil(pageHeight_ / cell)));
  grid_.assign(static_cast<std::size_t>(gridW_) * gridH_, 0);
}

void ColourScanDev::saveState(GfxState*) { layers_.push_back(layers_.back()); }

void ColourScanDev::restoreState(GfxState*) {
  if (layers_.size() > 1) layers_.pop_back();
}

ColourScanDev::Box ColourScanDev::PathBox(GfxState* state, double grow) const {
  Box box = PathExtent(state);
  if (box.x0 > box.x1) return Box{};
  // A printer draws even a zero-width line or a degenerate fill at least one dot wide.
  const double half = std::max(grow / 2, 0.25);
  box.x0 -= half;
  box.y0 -= half;
  box.x1 += half;
  box.y1 += half;
  return box;
}

ColourScanDev::Box ColourScanDev::PathExtent(GfxState* state) const {
  Box box{1e300, 1e300, -1e300, -1e300};
  const GfxPath* path = state->getPath();
  if (path == nullptr) return box;
  for (int i = 0; i < path->getNumSubpaths(); ++i) {
    const GfxSubpath* sub = path->getSubpath(i);
    for (int j = 0; j < sub->getNumPoints(); ++j) {
      double x, y;
      state->transform(sub->getX(j), sub->getY(j), &x, &y);
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x);
      box.y1 = std::max(box.y1, y);
    }
  }
  return box;
}

ColourScanDev::Box ColourScanDev::UnitSquareBox(GfxState* state) const {
  Box box{1e300, 1e300, -1e300, -1e300};
  for (const auto& [ux, uy] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
    double x, y;
    state->transform(ux, uy, &x, &y);
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x);
    box.y1 = std::max(box.y1, y);
  }
  return box;
}

ColourScanDev::Box ColourScanDev::Visible(GfxState* state, const Box& box) const {
  double cx0, cy0, cx1, cy1;
  state->getClipBBox(&cx0, &cy0, &cx1, &cy1);
  Box visible{std::max(box.x0, cx0), std::max(box.y0, cy0), std::min(box.x1, cx1),
              std::min(box.y1, cy1)};
  if (tileDepth_ > 0 && !visible.Empty()) return tileVisible_;
  return visible;
}

bool ColourScanDev::Obscured(GfxState* state) const {
  const Layer& layer = layers_.back();
  return layer.complexClip || layer.softMask || state->getBlendMode() != gfxBlendNormal;
}

void ColourScanDev::MarkGrid(const Box& box) {
  if (grid_.empty() || box.Empty()) return;
  const double sx = gridW_ / pageWidth_, sy = gridH_ / pageHeight_;
  const int gx0 = std::clamp(static_cast<int>(std::floor(box.x0 * sx)), 0, gridW_);
  const int gx1 = std::clamp(static_cast<int>(std::ceil(box.x1 * sx)), 0, gridW_);
  const int gy0 = std::clamp(static_cast<int>(std::floor(box.y0 * sy)), 0, gridH_);
  const int gy1 = std::clamp(static_cast<int>(std::ceil(box.y1 * sy)), 0, gridH_);
  for (int y = gy0; y < gy1; ++y) {
    std::uint8_t* row = grid_.data() + static_cast<std::ptrdiff_t>(y) * gridW_;
    for (int x = gx0; x < gx1; ++x) {
      markedCells_ += 1 - row[x];
      row[x] = 1;
    }
  }
}

bool ColourScanDev::PaintHue(GfxState* state, const Box& visible, double share, Strength strength,
                             bool markArea, const Box* bound) {
  if (softMaskGroupDepth_ > 0 || visible.Empty()) return false;
  if (strength == Strength::kUncertain || Obscured(state)) {
    result_.uncertainHue = true;
    return false;
  }
  if (bound == nullptr || hueBoxes_.size() >= kMaxHueBoxes) {
    fixedHue_ = true;
  } else if (!fixedHue_) {
    // Paint the clip leaves only a printer's dot of is kept as that dot.
    hueBoxes_.push_back(HueBox{bound->Empty() ? visible : *bound, false});
    ++readHueBoxes_;
  }
  if (!markArea) return true;
  if (share >= 1.0) {
    MarkGrid(visible);
  } else {
    partialHueArea_ += share * (visible.x1 - visible.x0) * (visible.y1 - visible.y0);
  }
  return true;
}

void ColourScanDev::MarkStroke(GfxState* state) {
  // A stroke covers its segments, not its bounding box: a coloured frame around the
  // page is a thin band, not the whole page.
  double cx0, cy0, cx1, cy1;
  state->getClipBBox(&cx0, &cy0, &cx1, &cy1);
  const double half = std::max(state->getTransformedLineWidth() / 2, 0.25);
  const double cell = gridW_ > 0 ? pageWidth_ / gridW_ : kCellPt;
  const GfxPath* path = state->getPath();
  for (int i = 0; path != nullptr && i < path->getNumSubpaths(); ++i) {
    const GfxSubpath* sub = path->getSubpath(i);
    double px = 0, py = 0;
    for (int j = 0; j < sub->getNumPoints(); ++j) {
      double x, y;
      state->transform(sub->getX(j), sub->getY(j), &x, &y);
      if (j == 0 || sub->getNumPoints() == 1) {
        px = x;
        py = y;
        if (sub->getNumPoints() > 1) continue;
      }
      const double length = std::hypot(x - px, y - py);
      const int pieces = std::clamp(static_cast<int>(std::ceil(length / cell)), 1, kMaxPieces);
      for (int k = 0; k < pieces; ++k) {
        const double ax = px + (x - px) * k / pieces, ay = py + (y - py) * k / pieces;
        const double bx = px + (x - px) * (k + 1) / pieces, by = py + (y - py) * (k + 1) / pieces;
        MarkGrid(Box{std::max(std::min(ax, bx) - half, cx0), std::max(std::min(ay, by) - half, cy0),
                     std::min(std::max(ax, bx) + half, cx1),
                     std::min(std::max(ay, by) + half, cy1)});
      }
      px = x;
      py = y;
    }
  }
}

Ink ColourScanDev::FillInk(GfxState* state) const {
  if (!glyphs_.empty() && glyphs_.back().shapeOnly) return glyphs_.back().fill;
  return JudgeColour(state->getFillColorSpace(), *state->getFillColor());
}

Ink ColourScanDev::StrokeInk(GfxState* state) const {
  if (!glyphs_.empty() && glyphs_.back().shapeOnly) return glyphs_.back().stroke;
  return JudgeColour(state->getStrokeColorSpace(), *state->getStrokeColor());
}

void ColourScanDev::PaintFilled(GfxState* state, const Box& box, double share, const Box* bound) {
  if (state->getFillOpacity() <= 0) return;  // paints nothing
  const Ink ink = FillInk(state);
  if (ink != Ink::kHue && ink != Ink::kUnknown) return;
  Box clipped;
  if (bound != nullptr) clipped = Visible(state, *bound);
  PaintHue(state, Visible(state, box), share,
           ink == Ink::kHue ? Strength::kCertain : Strength::kUncertain, true,
           bound != nullptr ? &clipped : nullptr);
}

namespace {

// A box grown to at least `least` wide and high about its centre.
template <typename B>
B AtLeast(B box, double least) {
  if (box.x1 - box.x0 < least) {
    const double mid = (box.x0 + box.x1) / 2;
    box.x0 = mid - least / 2;
    box.x1 = mid + least / 2;
  }
  if (box.y1 - box.y0 < least) {
    const double mid = (box.y0 + box.y1) / 2;
    box.y0 = mid - least / 2;
    box.y1 = mid + least / 2;
  }
  return box;
}

bool Contains(double x0, double y0, double x1, double y1, double bx0, double by0, double bx1,
              double by1) {
  return bx0 >= x0 && by0 >= y0 && bx1 <= x1 && by1 <= y1;
}

}  // namespace

void ColourScanDev::Cover(GfxState* state) {
  // Covering is proven only for the plainest case: an opaque fill of an upright rectangle
  // in a grey, painted straight onto the page (no group, soft mask, blend, overprint or
  // clip other than upright rectangles). Whatever it leaves uncertain stays hue.
  if (hueBoxes_.empty() || softMaskGroupDepth_ > 0 || !groupIsMask_.empty() || tileDepth_ > 0 ||
      !glyphs_.empty() || Obscured(state) || state->getFillOpacity() < 1 ||
      state->getFillOverprint() || state->getFillColorSpace()->getMode() == csPattern ||
      !IsAxisAlignedRectangle(state, state->getPath()) || FillInk(state) != Ink::kGrey)
    return;
  Box rect{1e300, 1e300, -1e300, -1e300};
  const GfxSubpath* sub = state->getPath()->getSubpath(0);
  for (int i = 0; i < sub->getNumPoints(); ++i) {
    double x, y;
    state->transform(sub->getX(i), sub->getY(i), &x, &y);
    rect.x0 = std::min(rect.x0, x);
    rect.y0 = std::min(rect.y0, y);
    rect.x1 = std::max(rect.x1, x);
    rect.y1 = std::max(rect.y1, y);
  }
  double cx0, cy0, cx1, cy1;
  state->getClipBBox(&cx0, &cy0, &cx1, &cy1);
  const double x0 = std::max(rect.x0, cx0), y0 = std::max(rect.y0, cy0);
  const double x1 = std::min(rect.x1, cx1), y1 = std::min(rect.y1, cy1);
  if (!(x1 > x0 && y1 > y0)) return;
  const auto covered = [&](const HueBox& hue) {
    return Contains(x0, y0, x1, y1, hue.bound.x0, hue.bound.y0, hue.bound.x1, hue.bound.y1);
  };
  const auto kept = std::remove_if(hueBoxes_.begin(), hueBoxes_.end(), covered);
  hueBoxes_.erase(kept, hueBoxes_.end());
  readHueBoxes_ = static_cast<std::size_t>(
      std::count_if(hueBoxes_.begin(), hueBoxes_.end(), [](const HueBox& h) { return !h.unread; }));
}

void ColourScanDev::PaintStroked(GfxState* state, const Box& box, bool isPath, double share) {
  if (state->getStrokeOpacity() <= 0) return;
  const Ink ink = StrokeInk(state);
  if (ink != Ink::kHue && ink != Ink::kUnknown) return;
  const bool segments = isPath && tileDepth_ == 0;
  // Where a stroke of a path can reach: half the pen's widest extent from the path, a
  // miter limit's worth at sharp joins.
  Box bound;
  if (isPath) {
    // The pen's widest extent: the line width times the matrix's largest singular value.
    const double* m = state->getCTM();
    const double squares = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
    const double det = m[0] * m[3] - m[1] * m[2];
    const double widest =
        std::fabs(state->getLineWidth()) *
        std::sqrt((squares + std::sqrt(std::max(0.0, squares * squares - 4 * det * det))) / 2);
    const double joins = state->getLineJoin() == 0 ? std::max(1.0, state->getMiterLimit()) : 1.0;
    bound = PathExtent(state);
    const double reach = widest * joins / 2;
    bound = Visible(
        state, AtLeast(Box{bound.x0 - reach, bound.y0 - reach, bound.x1 + reach, bound.y1 + reach},
                       kLeastMarkPt));
  }
  if (PaintHue(state, Visible(state, box), share,
               ink == Ink::kHue ? Strength::kCertain : Strength::kUncertain, !segments,
               isPath ? &bound : nullptr) &&
      segments)
    MarkStroke(state);
}

void ColourScanDev::stroke(GfxState* state) {
  PaintStroked(state, PathBox(state, state->getTransformedLineWidth()), true, 1.0);
}

void ColourScanDev::fill(GfxState* state) {
  Cover(state);
  const Box bound = AtLeast(PathExtent(state), kLeastMarkPt);
  PaintFilled(state, PathBox(state, 0), 1.0, &bound);
}

void ColourScanDev::eoFill(GfxState* state) { fill(state); }

bool ColourScanDev::tilingPatternFill(GfxState* state, Gfx* gfx, Catalog*, GfxTilingPattern* tPat,
                                      const double*, int, int, int, int, double, double) {
  double cx0, cy0, cx1, cy1;
  state->getClipBBox(&cx0, &cy0, &cx1, &cy1);
  const Box area{cx0, cy0, cx1, cy1};
  if (area.Empty() || state->getFillOpacity() <= 0) return true;
  if (tPat->getPaintType() == 2) {
    // An uncoloured pattern paints its shape in the colour given with it.
    PaintFilled(state, area, 1.0, &area);
    return true;
  }
  if (tileDepth_ >= kMaxTileDepth || tilesRead_ >= kMaxTilesRead) {
    PaintHue(state, area, 1.0, Strength::kUncertain);
    return true;
  }
  // The tile's own content is read once: what it paints, it paints over the whole area.
  const Box outer = tileVisible_;
  if (tileDepth_ == 0) tileVisible_ = Visible(state, area);
  ++tileDepth_;
  ++tilesRead_;
  const double* b = tPat->getBBox();
  PDFRectangle box(b[0], b[1], b[2], b[3]);
  {
    const Object resources = fontless_.For(tPat->getResDict());
    Gfx tile(&doc_, this, resources.isDict() ? resources.getDict() : tPat->getResDict(), &box,
             nullptr, nullptr, nullptr, gfx);
    tile.display(tPat->getContentStream());
  }
  --tileDepth_;
  tileVisible_ = outer;
  return true;
}

void ColourScanDev::PaintShading(GfxState* state, bool hue, bool unknown) {
  if (!hue && !unknown) return;
  if (state->getFillOpacity() <= 0) return;
  double cx0, cy0, cx1, cy1;
  state->getClipBBox(&cx0, &cy0, &cx1, &cy1);
  const Box visible = Visible(state, Box{cx0, cy0, cx1, cy1});
  PaintHue(state, visible, 1.0, hue ? Strength::kCertain : Strength::kUncertain, true, &visible);
}

bool ColourScanDev::functionShadedFill(GfxState* state, GfxFunctionShading* shading) {
  double x0, y0, x1, y1;
  shading->getDomain(&x0, &y0, &x1, &y1);
  bool hue = false, unknown = false;
  constexpr int kGrid = 64;
  for (int i = 0; i <= kGrid && !hue; ++i) {
    for (int j = 0; j <= kGrid && !hue; ++j) {
      GfxColor colour;
      shading->getColor(x0 + (x1 - x0) * i / kGrid, y0 + (y1 - y0) * j / kGrid, &colour);
      const Ink ink = JudgeColour(shading->getColorSpace(), colour);
      hue = ink == Ink::kHue;
      unknown = unknown || ink == Ink::kUnknown;
    }
  }
  PaintShading(state, hue, unknown);
  return true;
}

namespace {

// Axial and radial shadings vary along one parameter: sampled finer than an 8-bit step,
// a hue anywhere in the domain is found.
template <typename Shading>
Ink JudgeAlongParameter(Shading* shading, double t0, double t1,
                        void (*colourAt)(Shading*, double, GfxColor*)) {
  Ink worst = Ink::kGrey;
  for (int i = 0; i <= kShadingSamples; ++i) {
    GfxColor colour;
    colourAt(shading, t0 + (t1 - t0) * i / kShadingSamples, &colour);
    const Ink ink = JudgeColour(shading->getColorSpace(), colour);
    if (ink == Ink::kHue) return ink;
    if (ink == Ink::kUnknown) worst = ink;
  }
  return worst;
}

}  // namespace

bool ColourScanDev::axialShadedFill(GfxState* state, GfxAxialShading* shading, double, double) {
  const Ink ink = JudgeAlongParameter<GfxAxialShading>(
      shading, shading->getDomain0(), shading->getDomain1(),
      [](GfxAxialShading* s, double t, GfxColor* c) { s->getColor(t, c); });
  PaintShading(state, ink == Ink::kHue, ink == Ink::kUnknown);
  return true;
}

bool ColourScanDev::radialShadedFill(GfxState* state, GfxRadialShading* shading, double, double) {
  const Ink ink = JudgeAlongParameter<GfxRadialShading>(
      shading, shading->getDomain0(), shading->getDomain1(),
      [](GfxRadialShading* s, double t, GfxColor* c) { s->getColor(t, c); });
  PaintShading(state, ink == Ink::kHue, ink == Ink::kUnknown);
  return true;
}

bool ColourScanDev::gouraudTriangleShadedFill(GfxState* state, GfxGouraudTriangleShading* shading) {
  Ink ink = Ink::kGrey;
  if (shading->isParameterized()) {
    ink = JudgeAlongParameter<GfxGouraudTriangleShading>(
        shading, shading->getParameterDomainMin(), shading->getParameterDomainMax(),
        [](GfxGouraudTriangleShading* s, double t, GfxColor* c) {
          s->getParameterizedColor(t, c);
        });
  } else {
    // Colours between grey corners are grey in every space but Indexed, whose entries
    // between two grey ones may be anything.
    const bool interpolatesIndices = shading->getColorSpace()->getMode() == csIndexed;
    for (int i = 0; i < shading->getNTriangles() && ink != Ink::kHue; ++i) {
      double x, y;
      std::array<GfxColor, 3> c{};
      shading->getTriangle(i, &x, &y, &c[0], &x, &y, &c[1], &x, &y, &c[2]);
      for (const GfxColor& colour : c) {
        const Ink one = JudgeColour(shading->getColorSpace(), colour);
        if (one == Ink::kHue) ink = one;
        if (one == Ink::kUnknown && ink == Ink::kGrey) ink = one;
      }
      if (interpolatesIndices && ink == Ink::kGrey && c[0].c[0] != c[1].c[0]) ink = Ink::kUnknown;
    }
  }
  PaintShading(state, ink == Ink::kHue, ink == Ink::kUnknown);
  return true;
}

bool ColourScanDev::patchMeshShadedFill(GfxState* state, GfxPatchMeshShading* shading) {
  Ink ink = Ink::kGrey;
  if (shading->isParameterized()) {
    ink = JudgeAlongParameter<GfxPatchMeshShading>(
        shading, shading->getParameterDomainMin(), shading->getParameterDomainMax(),
        [](GfxPatchMeshShading* s, double t, GfxColor* c) { s->getParameterizedColor(t, c); });
  } else {
    const int comps = shading->getColorSpace()->getNComps();
    const bool interpolatesIndices = shading->getColorSpace()->getMode() == csIndexed;
    for (int i = 0; i < shading->getNPatches() && ink != Ink::kHue; ++i) {
      const GfxPatch* patch = shading->getPatch(i);
      for (int corner = 0; corner < 4; ++corner) {
        GfxColor colour;
        for (int k = 0; k < comps && k < gfxColorMaxComps; ++k)
          colour.c[k] = dblToCol(patch->color[corner / 2][corner % 2].c[k]);
        const Ink one = JudgeColour(shading->getColorSpace(), colour);
        if (one == Ink::kHue) ink = one;
        if (one == Ink::kUnknown && ink == Ink::kGrey) ink = one;
      }
      if (interpolatesIndices && ink == Ink::kGrey) ink = Ink::kUnknown;
    }
  }
  PaintShading(state, ink == Ink::kHue, ink == Ink::kUnknown);
  return true;
}

void ColourScanDev::clip(GfxState* state) {
  // The clip box poppler keeps is exact only while every clip is an upright rectangle.
  if (!IsAxisAlignedRectangle(state, state->getPath())) layers_.back().complexClip = true;
}

void ColourScanDev::eoClip(GfxState* state) { clip(state); }

void ColourScanDev::clipToStrokePath(GfxState*) { layers_.back().complexClip = true; }

void ColourScanDev::drawChar(GfxState* state, double x, double y, double dx, double dy, double,
                             double, CharCode, int, const Unicode*, int) {
  const int render = state->getRender();
  if (render & 4) textClip_ = true;
  const int mode = render & 3;
  if (mode == 3) return;  // invisible text prints nothing
  // The glyph's box: from a quarter of the size below the baseline to the size above it,
  // along the advance.
  const double* tm = state->getTextMat();
  const double size = state->getFontSize();
  const double upX = tm[2] * size, upY = tm[3] * size;
  Box box{1e300, 1e300, -1e300, -1e300};
  for (const auto& [ux, uy] : {std::pair{x - 0.25 * upX, y - 0.25 * upY},
                               {x + upX, y + upY},
                               {x + dx - 0.25 * upX, y + dy - 0.25 * upY},
                               {x + dx + upX, y + dy + upY}}) {
    double tx, ty;
    state->transform(ux, uy, &tx, &ty);
    box.x0 = std::min(box.x0, tx);
    box.y0 = std::min(box.y0, ty);
    box.x1 = std::max(box.x1, tx);
    box.y1 = std::max(box.y1, ty);
  }
  if (mode == 0 || mode == 2) PaintFilled(state, box, kGlyphInk);
  if (mode == 1 || mode == 2) PaintStroked(state, box, false, kGlyphInk);
}

bool ColourScanDev::beginType3Char(GfxState* state, double, double, double, double, CharCode,
                                   const Unicode*, int) {
  // The colour it is shown with: the text's, or within a shape-only glyph that glyph's.
  glyphs_.push_back(Glyph{false, FillInk(state), StrokeInk(state)});
  return false;  // the glyph's own operators are read
}

void ColourScanDev::type3D1(GfxState*, double, double, double, double, double, double) {
  if (!glyphs_.empty()) glyphs_.back().shapeOnly = true;
}

void ColourScanDev::endType3Char(GfxState*) {
  if (!glyphs_.empty()) glyphs_.pop_back();
}

void ColourScanDev::endTextObject(GfxState*) {
  if (textClip_) layers_.back().complexClip = true;
  textClip_ = false;
}

void ColourScanDev::drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                                  bool invert, bool interpolate, bool inlineImg) {
  const Box square = UnitSquareBox(state);
  PaintFilled(state, square, 1.0, &square);
  // The base device skips an inline image's data so the interpreter reads on after it.
  OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
}

void ColourScanDev::setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width,
                                             int height, bool invert, bool inlineImg,
                                             double* baseMatrix) {
  // A pattern painted through an image mask: its paint is clipped to the mask's shape.
  layers_.push_back(layers_.back());
  layers_.back().complexClip = true;
  OutputDev::drawImageMask(state, ref, str, width, height, invert, false, inlineImg);
  (void)baseMatrix;
}

void ColourScanDev::unsetSoftMaskFromImageMask(GfxState*, double*) {
  if (layers_.size() > 1) layers_.pop_back();
}

void ColourScanDev::JudgeImage(GfxState* state, Stream* str, int width, int height,
                               GfxImageColorMap* colorMap, const int* maskColors, bool masked,
                               bool inlineImg) {
  const Box square = UnitSquareBox(state);
  const Box visible = Visible(state, square);
  const bool shapeOnly = !glyphs_.empty() && glyphs_.back().shapeOnly;
  // In a shape-only glyph an image is shape too, painted in the glyph's colour.
  if (shapeOnly) PaintFilled(state, square, 1.0, &square);
  // Once the page is colour and its area is left to the render, samples change nothing
  // unless the paint that made it colour is covered later: the image is kept as paint
  // the render must judge then.
  const bool colourAlready = CertainHue() && HueArea() > settledAbove_;
  const bool paints = !visible.Empty() && softMaskGroupDepth_ == 0 && state->getFillOpacity() > 0 &&
                      colorMap != nullptr && width > 0 && height > 0;
  if (paints && colourAlready && !shapeOnly && !fixedHue_) {
    if (hueBoxes_.size() < kMaxHueBoxes) {
      hueBoxes_.push_back(HueBox{visible, true});
    } else {
      fixedHue_ = true;
    }
  }
  if (!paints || colourAlready || shapeOnly) {
    if (colorMap != nullptr) {
      // Only to step over an inline image's data.
      OutputDev::drawImage(state, nullptr, str, width, height, colorMap, false, maskColors,
                           inlineImg);
    }
    return;
  }
  GfxColorSpace* space = colorMap->getColorSpace();
  const int comps = colorMap->getNumPixelComps();
  const int bits = colorMap->getBits();
  bool defaultDecode = true;
  for (int i = 0; i < comps; ++i)
    defaultDecode =
        defaultDecode && colorMap->getDecodeLow(i) == 0 && colorMap->getDecodeHigh(i) == 1;
  const GfxColorSpaceMode mode = space->getMode();
  const bool rgbBytes = bits == 8 && defaultDecode && comps == 3 &&
                        (mode == csDeviceRGB || mode == csCalRGB || mode == csICCBased);
  const bool cmykBytes =
      bits == 8 && defaultDecode && comps == 4 && (mode == csDeviceCMYK || mode == csICCBased);
  // Poppler hands over a 16-bit sample's high byte, and its colour map reads that byte
  // as a 16-bit value (all but black): such samples are mapped through the Decode
  // ranges here as the bytes they are.
  const bool highBytes = bits == 16 && mode != csIndexed;
  // One-component images (grey, Indexed, Separation) are judged once per value used.
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  const bool tabled = comps == 1 && bits <= 8;

  ImageStream image(str, width, comps, bits);
  image.reset();
  std::int64_t hue = 0, counted = 0;
  bool unknown = false;
  for (int row = 0; row < height; ++row) {
    const unsigned char* line = image.getLine();
    if (line == nullptr) break;
    for (int col = 0; col < width; ++col) {
      const unsigned char* px = line + static_cast<std::ptrdiff_t>(col) * comps;
      if (maskColors != nullptr) {
        bool keyed = true;
        for (int k = 0; k < comps && keyed; ++k)
          keyed = px[k] >= maskColors[2 * k] && px[k] <= maskColors[2 * k + 1];
        if (keyed) continue;  // colour-key masked: not painted
      }
      ++counted;
      Ink ink;
      if (rgbBytes) {
        ink = std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}) > kHueThreshold
                  ? Ink::kHue
                  : Ink::kGrey;
      } else if (cmykBytes) {
        ink = CmykSpread(px[0] / 255.0, px[1] / 255.0, px[2] / 255.0, px[3] / 255.0) > kHueThreshold
                  ? Ink::kHue
                  : Ink::kGrey;
      } else if (tabled && table[px[0]] >= 0) {
        ink = static_cast<Ink>(table[px[0]]);
      } else if (highBytes) {
        GfxColor colour{};
        for (int k = 0; k < comps && k < gfxColorMaxComps; ++k) {
          const double low = colorMap->getDecodeLow(k);
          colour.c[k] = dblToCol(low + (colorMap->getDecodeHigh(k) - low) * (px[k] / 255.0));
        }
        ink = JudgeColour(space, colour);
      } else {
        GfxColor colour;
        colorMap->getColor(px, &colour);
        ink = JudgeColour(space, colour);
        if (tabled) table[px[0]] = static_cast<std::int8_t>(ink);
      }
      if (ink == Ink::kHue) ++hue;
      if (ink == Ink::kUnknown) unknown = true;
    }
    // A damaged or hostile image may declare billions of rows its data does not hold;
    // the rows after the data ends are filler, not paint.
    if (str->lookChar() == EOF) break;
    if (stop_ != nullptr && row % 64 == 63 && stop_(nullptr)) break;
  }
  image.close();
  if (hue == 0 && !unknown) return;
  const double share = counted > 0 ? static_cast<double>(hue) / counted : 1.0;
  PaintHue(state, visible, std::max(share, 1e-9),
           (masked || hue == 0) ? Strength::kUncertain : Strength::kCertain, true, &visible);
}

void ColourScanDev::drawImage(GfxState* state, Object*, Stream* str, int width, int height,
                              GfxImageColorMap* colorMap, bool, const int* maskColors,
                              bool inlineImg) {
  JudgeImage(state, str, width, height, colorMap, maskColors, false, inlineImg);
}

void ColourScanDev::drawMaskedImage(GfxState* state, Object*, Stream* str, int width, int height,
                                    GfxImageColorMap* colorMap, bool, Stream*, int, int, bool,
                                    bool) {
  JudgeImage(state, str, width, height, colorMap, nullptr, true, false);
}

void ColourScanDev::drawSoftMaskedImage(GfxState* state, Object*, Stream* str, int width,
                                        int height, GfxImageColorMap* colorMap, bool, Stream*, int,
                                        int, GfxImageColorMap*, bool) {
  JudgeImage(state, str, width, height, colorMap, nullptr, true, false);
}

void ColourScanDev::beginTransparencyGroup(GfxState*, const double*, GfxColorSpace*, bool, bool,
                                           bool forSoftMask) {
  groupIsMask_.push_back(forSoftMask);
  if (forSoftMask) ++softMaskGroupDepth_;
}

void ColourScanDev::endTransparencyGroup(GfxState*) {
  if (groupIsMask_.empty()) return;
  if (groupIsMask_.back()) --softMaskGroupDepth_;
  groupIsMask_.pop_back();
}

void ColourScanDev::setSoftMask(GfxState*, const double*, bool, Function*, GfxColor*) {
  layers_.back().softMask = true;
}

void ColourScanDev::clearSoftMask(GfxState*) { layers_.back().softMask = false; }

}  // namespace quorvel::colour
