// SPDX-License-Identifier: GPL-3.0-or-later
// One colour value of any PDF colour space judged by the billing rule: converted to
// 8-bit RGB, a hue when max - min > 8. Conversions follow the colour spaces' definitions
// rather than a renderer's colour management, so a grey stays a grey whatever profile
// or renderer quirk would tint it.
#pragma once

#include <GfxState.h>

namespace quorvel::colour {

enum class Ink {
  kNone,     // prints nothing (Separation or DeviceN of /None only)
  kGrey,     // black, white or a grey
  kHue,      // a colour by the rule
  kUnknown,  // a space this judge cannot evaluate (a pattern as a plain colour)
};

inline constexpr int kHueThreshold = 8;  // of 255: a spread above this is a hue

// The spread max(R,G,B) - min(R,G,B) of 8-bit channels, rounded as a printer driver would.
int RgbSpread(double r, double g, double b);

// The simple formula of the PDF reference, used for DeviceCMYK and for four-component
// ICC spaces: C=M=Y greys and rich black stay grey, as billing wants.
int CmykSpread(double c, double m, double y, double k);

Ink JudgeColour(GfxColorSpace* space, const GfxColor& colour);

}  // namespace quorvel::colour
