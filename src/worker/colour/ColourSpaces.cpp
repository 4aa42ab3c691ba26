// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/colour/ColourSpaces.h"

#include <Function.h>

#include <algorithm>
#include <cmath>

namespace quorvel::colour {
namespace {

int To8(double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 1) return 255;
  return static_cast<int>(std::lround(v * 255.0));
}

Ink FromSpread(int spread) { return spread > kHueThreshold ? Ink::kHue : Ink::kGrey; }

// Separation and DeviceN are judged through their tint transform in the alternate
// space; nesting is bounded because an alternate may not itself be a special space,
// but a damaged file is not trusted to obey that.
Ink JudgeAt(GfxColorSpace* space, const GfxColor& colour, int depth) {
  if (space == nullptr || depth > 4) return Ink::kUnknown;
  switch (space->getMode()) {
    case csDeviceGray:
    case csCalGray: return Ink::kGrey;  // one component: no hue by construction
    case csDeviceRGB:
    case csCalRGB:
      // CalRGB's components are gamma-encoded RGB; equal components are its neutral axis.
      return FromSpread(
          RgbSpread(colToDbl(colour.c[0]), colToDbl(colour.c[1]), colToDbl(colour.c[2])));
    case csDeviceCMYK:
      return FromSpread(CmykSpread(colToDbl(colour.c[0]), colToDbl(colour.c[1]),
                                   colToDbl(colour.c[2]), colToDbl(colour.c[3])));
    case csLab: {
      GfxRGB rgb;
      space->getRGB(&colour, &rgb);
      return FromSpread(RgbSpread(colToDbl(rgb.r), colToDbl(rgb.g), colToDbl(rgb.b)));
    }
    case csICCBased: {
      // The components are taken as the device values they describe: a profile only
      // moves a neutral input slightly, and its conversion is where renderers tint greys.
      const int n = space->getNComps();
      if (n == 1) return Ink::kGrey;
      if (n == 3)
        return FromSpread(
            RgbSpread(colToDbl(colour.c[0]), colToDbl(colour.c[1]), colToDbl(colour.c[2])));
      if (n == 4)
        return FromSpread(CmykSpread(colToDbl(colour.c[0]), colToDbl(colour.c[1]),
                                     colToDbl(colour.c[2]), colToDbl(colour.c[3])));
      return JudgeAt(static_cast<GfxICCBasedColorSpace*>(space)->getAlt(), colour, depth + 1);
    }
    case csIndexed: {
      // The lookup table holds the base space's components scaled to bytes over its
      // default ranges (0..1, or Lab's L*a*b* ranges).
      auto* indexed = static_cast<GfxIndexedColorSpace*>(space);
      GfxColorSpace* base = indexed->getBase();
      const unsigned char* lookup = indexed->getLookup();
      if (base == nullptr || lookup == nullptr) return Ink::kUnknown;
      const int n = base->getNComps();
      if (n <= 0 || n > gfxColorMaxComps) return Ink::kUnknown;
      const int high = indexed->getIndexHigh();
      const int index = std::clamp(static_cast<int>(std::lround(colToDbl(colour.c[0]))), 0, high);
      double low[gfxColorMaxComps] = {}, range[gfxColorMaxComps] = {};
      base->getDefaultRanges(low, range, high);
      GfxColor baseColour;
      for (int i = 0; i < n; ++i)
        baseColour.c[i] = dblToCol(low[i] + lookup[index * n + i] / 255.0 * range[i]);
      return JudgeAt(base, baseColour, depth + 1);
    }
    case csSeparation: {
      auto* sep = static_cast<GfxSeparationColorSpace*>(space);
      if (sep->isNonMarking()) return Ink::kNone;
      GfxColorSpace* alt = sep->getAlt();
      const Function* func = sep->getFunc();
      if (alt == nullptr || func == nullptr) return Ink::kUnknown;
      double in = colToDbl(colour.c[0]);
      double out[gfxColorMaxComps] = {};
      func->transform(&in, out);
      GfxColor altColour;
      for (int i = 0; i < alt->getNComps() && i < gfxColorMaxComps; ++i)
        altColour.c[i] = dblToCol(out[i]);
      return JudgeAt(alt, altColour, depth + 1);
    }
    case csDeviceN: {
      auto* devn = static_cast<GfxDeviceNColorSpace*>(space);
      if (devn->isNonMarking()) return Ink::kNone;
      GfxColorSpace* alt = devn->getAlt();
      const Function* func = devn->getTintTransformFunc();
      if (alt == nullptr || func == nullptr) return Ink::kUnknown;
      double in[gfxColorMaxComps] = {};
      for (int i = 0; i < devn->getNComps() && i < gfxColorMaxComps; ++i)
        in[i] = colToDbl(colour.c[i]);
      double out[gfxColorMaxComps] = {};
      func->transform(in, out);
      GfxColor altColour;
      for (int i = 0; i < alt->getNComps() && i < gfxColorMaxComps; ++i)
        altColour.c[i] = dblToCol(out[i]);
      return JudgeAt(alt, altColour, depth + 1);
    }
    case csPattern: return Ink::kUnknown;
  }
  return Ink::kUnknown;
}

}  // namespace

int RgbSpread(double r, double g, double b) {
  const int r8 = To8(r), g8 = To8(g), b8 = To8(b);
  return std::max({r8, g8, b8}) - std::min({r8, g8, b8});
}

int CmykSpread(double c, double m, double y, double k) {
  return RgbSpread(1.0 - std::min(1.0, c + k), 1.0 - std::min(1.0, m + k),
                   1.0 - std::min(1.0, y + k));
}

Ink JudgeColour(GfxColorSpace* space, const GfxColor& colour) { return JudgeAt(space, colour, 0); }

}  // namespace quorvel::colour
