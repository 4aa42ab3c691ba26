// SPDX-License-Identifier: GPL-3.0-or-later
// The exact pass: an output device that draws nothing and, for each thing poppler's
// interpreter paints, judges its colour from the graphics state. It answers a page alone
// unless hue paint meets something whose effect it cannot bound (soft masks, blend modes,
// non-rectangular clips, masked colour images); then the page needs a render.
#pragma once

#include <Object.h>
#include <OutputDev.h>

#include "worker/colour/ColourSpaces.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class PDFDoc;
class GfxState;

namespace quorvel::colour {

// Poppler makes every font of a resource dictionary each time it reads one (every page,
// every form), and making an embedded Type 1 font inflates its whole font file to read
// its encoding: on typeset documents that was most of the exact pass. The pass needs a
// glyph's place and size, never its shape, so it reads pages through copies of their
// resources whose simple fonts (Type 1, TrueType) lack the font file and ToUnicode:
// /Widths, /FirstChar, /Encoding and the descriptor's MissingWidth stay, so each glyph
// lands where it did. Type 3 fonts (their glyphs are paint) and composite fonts stay whole.
class FontlessResources {
 public:
  explicit FontlessResources(XRef* xref) : xref_(xref) {}
  // The copy to read instead of `resources`, or null when `resources` is as good.
  Object For(Dict* resources);

 private:
  Object Stripped(const Object& font);

  XRef* xref_;
  std::map<std::pair<int, int>, Object> fonts_;  // by the font dictionary's reference
};

// What one page painted, as the exact pass saw it.
struct ScanResult {
  bool certainHue = false;    // hue paint that prints whatever else the page does
  bool uncertainHue = false;  // hue paint whose printing depends on compositing
  // The share of the page painted in a hue, estimated without rendering: fills and
  // strokes by their clipped boxes (strokes segment by segment) on a 2-point grid, images
  // by their share of hue samples, glyphs by a typical ink share of their boxes.
  double hueArea = 0;
  // Colour for certain with an estimate above the device's threshold: the rest of the
  // page cannot change the verdict, and its area is to be measured on a render.
  bool settled = false;
};

class ColourScanDev : public OutputDev {
 public:
  // `settledAbove`: the estimated colour area above which a colour page's area is
  // measured on a render instead. `stop`, when given, is asked now and then while an
  // image is read: a long read ends early when it says so (the caller then knows the
  // page is not decided).
  explicit ColourScanDev(PDFDoc& doc, double settledAbove = 1.0, bool (*stop)(void*) = nullptr);

  // What the page read so far painted.
  ScanResult Result() const;
  // The page is colour for certain and its estimate is above `settledAbove`: its reading
  // can stop (the caller's abort check asks this).
  bool Settled() const;
  // Resources as the pass reads them (see FontlessResources).
  FontlessResources& Fontless() { return fontless_; }

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return true; }
  bool useTilingPatternFill() override { return true; }
  bool useShadedFills(int) override { return true; }

  void startPage(int pageNum, GfxState* state, XRef* xref) override;
  void saveState(GfxState* state) override;
  void restoreState(GfxState* state) override;

  void stroke(GfxState* state) override;
  void fill(GfxState* state) override;
  void eoFill(GfxState* state) override;
  bool tilingPatternFill(GfxState* state, Gfx* gfx, Catalog* cat, GfxTilingPattern* tPat,
                         const double* mat, int x0, int y0, int x1, int y1, double xStep,
                         double yStep) override;
  bool functionShadedFill(GfxState* state, GfxFunctionShading* shading) override;
  bool axialShadedFill(GfxState* state, GfxAxialShading* shading, double tMin,
                       double tMax) override;
  bool axialShadedSupportExtend(GfxState*, GfxAxialShading*) override { return true; }
  bool radialShadedFill(GfxState* state, GfxRadialShading* shading, double sMin,
                        double sMax) override;
  bool radialShadedSupportExtend(GfxState*, GfxRadialShading*) override { return true; }
  bool gouraudTriangleShadedFill(GfxState* state, GfxGouraudTriangleShading* shading) override;
  bool patchMeshShadedFill(GfxState* state, GfxPatchMeshShading* shading) override;

  void clip(GfxState* state) override;
  void eoClip(GfxState* state) override;
  void clipToStrokePath(GfxState* state) override;

  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                double originY, CharCode code, int nBytes, const Unicode* u, int uLen) override;
  void endTextObject(GfxState* state) override;
  bool beginType3Char(GfxState* state, double x, double y, double dx, double dy, CharCode code,
                      const Unicode* u, int uLen) override;
  void type3D1(GfxState* state, double wx, double wy, double llx, double lly, double urx,
               double ury) override;
  void endType3Char(GfxState* state) override;

  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                     bool interpolate, bool inlineImg) override;
  void setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                                bool invert, bool inlineImg, double* baseMatrix) override;
  void unsetSoftMaskFromImageMask(GfxState* state, double* baseMatrix) override;
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                 GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                 bool inlineImg) override;
  void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                       GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                       int maskHeight, bool maskInvert, bool maskInterpolate) override;
  void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                           GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr,
                           int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap,
                           bool maskInterpolate) override;

  void beginTransparencyGroup(GfxState* state, const double* bbox,
                              GfxColorSpace* blendingColorSpace, bool isolated, bool knockout,
                              bool forSoftMask) override;
  void endTransparencyGroup(GfxState* state) override;
  void setSoftMask(GfxState* state, const double* bbox, bool alpha, Function* transferFunc,
                   GfxColor* backdropColor) override;
  void clearSoftMask(GfxState* state) override;

 private:
  struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return !(x1 > x0 && y1 > y0); }
  };
  // What compositing state poppler's GfxState does not keep for us.
  struct Layer {
    bool complexClip = false;
    bool softMask = false;
  };
  enum class Strength { kCertain, kUncertain };
  // A Type 3 glyph being drawn. One declared with d1 is a shape painted in the colour
  // the text was shown with: colours its own operators set do not print.
  struct Glyph {
    bool shapeOnly = false;
    Ink fill = Ink::kGrey;
    Ink stroke = Ink::kGrey;
  };
  // Hue paint no later paint can be shown to hide is "fixed"; the rest is kept as the
  // boxes it cannot reach past, until an opaque grey rectangle covers them. `unread`:
  // an image whose samples were not read (the page was colour already); it is hue paint
  // only as far as the render says.
  struct HueBox {
    Box bound;
    bool unread = false;
  };

  Box PathBox(GfxState* state, double grow) const;
  // The path's device-space bounding box, as it is (x0 > x1 when it has no points).
  Box PathExtent(GfxState* state) const;
  Box UnitSquareBox(GfxState* state) const;
  Box Visible(GfxState* state, const Box& box) const;
  bool Obscured(GfxState* state) const;
  // Records hue paint over `visible` (device space, already clipped); true when it is
  // certain. `markArea` false leaves the area to the caller. `bound` (device space,
  // clipped) holds every mark the paint can make, when that is known: only such paint
  // can be found covered later.
  bool PaintHue(GfxState* state, const Box& visible, double share, Strength strength,
                bool markArea = true, const Box* bound = nullptr);
  void MarkStroke(GfxState* state);
  // `bound`: as for PaintHue, before clipping.
  void PaintFilled(GfxState* state, const Box& box, double share = 1.0, const Box* bound = nullptr);
  void PaintStroked(GfxState* state, const Box& box, bool isPath, double share);
  // The hue paint an opaque grey fill of an upright rectangle hides, when it is one.
  void Cover(GfxState* state);
  Ink FillInk(GfxState* state) const;
  Ink StrokeInk(GfxState* state) const;
  bool CertainHue() const { return fixedHue_ || readHueBoxes_ > 0; }
  void PaintShading(GfxState* state, bool hue, bool unknown);
  void JudgeImage(GfxState* state, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                  const int* maskColors, bool masked, bool inlineImg);
  void MarkGrid(const Box& box);
  double HueArea() const;

  PDFDoc& doc_;
  FontlessResources fontless_;
  bool (*stop_)(void*) = nullptr;
  double settledAbove_ = 1.0;
  std::vector<Layer> layers_{Layer{}};
  int softMaskGroupDepth_ = 0;  // paint inside a soft mask's group makes the mask, not ink
  std::vector<bool> groupIsMask_;
  bool textClip_ = false;
  int tileDepth_ = 0;
  int tilesRead_ = 0;
  Box tileVisible_;  // the fill area of the outermost coloured tiling pattern being read

  double pageWidth_ = 0, pageHeight_ = 0;
  int gridW_ = 0, gridH_ = 0;
  std::vector<std::uint8_t> grid_;
  std::int64_t markedCells_ = 0;
  double partialHueArea_ = 0;  // in square points: images by their hue share, glyphs
  ScanResult result_;
  std::vector<Glyph> glyphs_;
  bool fixedHue_ = false;
  std::vector<HueBox> hueBoxes_;
  std::size_t readHueBoxes_ = 0;  // of hueBoxes_, those not `unread`
};

}  // namespace quorvel::colour
