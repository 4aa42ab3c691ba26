// SPDX-License-Identifier: GPL-3.0-or-later
// A second opinion on the colour checker's verdicts: each listed page rendered at 150 dpi
// without anti-aliasing, as it prints (annotations with the print flag only), and judged
// by its pixels. Pages where the two differ are the ones to look at by eye.
// Usage: quorvel-colour-reference VERDICTS.tsv [EVERY-NTH] > compared.tsv
//   VERDICTS.tsv as quorvel-colour-bench writes it: path, page, verdict, area %.
#include <GlobalParams.h>
#include <OptionalContent.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "worker/colour/ColourRender.h"

namespace {

constexpr double kDpi = 150;

// Optional content as it prints (screen-only layers off), as a printer driver shows it.
void ApplyPrintUsage(PDFDoc& doc) {
  OCGs* ocgs = doc.getOptContentConfig();
  if (ocgs == nullptr) return;
  for (const auto& [ref, group] : ocgs->getOCGs()) {
    if (group && group->getPrintState() == OptionalContentGroup::ocUsageOff)
      group->setState(OptionalContentGroup::Off);
    else if (group && group->getPrintState() == OptionalContentGroup::ocUsageOn)
      group->setState(OptionalContentGroup::On);
  }
}

// Hue pixels (max - min > 8) on the page, or -1 when it does not render.
long HuePixels(PDFDoc& doc, int page, long* total) {
  SplashColor paper = {255, 255, 255};
  SplashOutputDev dev(splashModeRGB8, 1, false, paper);
  dev.setFontAntialias(false);
  dev.setVectorAntialias(false);
  dev.startDoc(&doc);
  doc.displayPageSlice(&dev, page, kDpi, kDpi, 0, false, true, true, -1, -1, -1, -1, nullptr,
                       nullptr, quorvel::colour::AnnotationPrints, nullptr);
  SplashBitmap* bitmap = dev.getBitmap();
  if (bitmap == nullptr) return -1;
  long hue = 0;
  for (int y = 0; y < bitmap->getHeight(); ++y) {
    const unsigned char* px = bitmap->getDataPtr() + static_cast<long>(y) * bitmap->getRowSize();
    for (int x = 0; x < bitmap->getWidth(); ++x, px += 3)
      if (std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}) > 8) ++hue;
  }
  *total = static_cast<long>(bitmap->getWidth()) * bitmap->getHeight();
  return hue;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s VERDICTS.tsv [EVERY-NTH]\n", argv[0]);
    return 2;
  }
  const long every = argc > 2 ? std::max(1L, std::strtol(argv[2], nullptr, 10)) : 1;
  globalParams = std::make_unique<GlobalParams>();
  std::ifstream in(argv[1]);
  std::map<std::string, long> matrix;
  std::string openPath;
  std::unique_ptr<PDFDoc> doc;
  long n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    if (n % every != 0) continue;
    std::istringstream fields(line);
    std::string path, page, verdict, area;
    std::getline(fields, path, '\t');
    std::getline(fields, page, '\t');
    std::getline(fields, verdict, '\t');
    std::getline(fields, area, '\t');
    if (path != openPath) {
      doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
      openPath = path;
      if (doc->isOk()) ApplyPrintUsage(*doc);
    }
    long total = 0;
    const long hue = doc->isOk() ? HuePixels(*doc, std::atoi(page.c_str()), &total) : -1;
    const std::string reference = hue < 0 ? "unrendered" : hue > 0 ? "colour" : "bw";
    ++matrix[verdict + " / render " + reference];
    std::printf("%s\t%s\t%s\t%s\t%s\t%ld\t%.4f\n", path.c_str(), page.c_str(), verdict.c_str(),
                area.c_str(), reference.c_str(), hue, total > 0 ? 100.0 * hue / total : 0.0);
  }
  for (const auto& [key, count] : matrix) std::fprintf(stderr, "%-32s %ld\n", key.c_str(), count);
  return 0;
}
