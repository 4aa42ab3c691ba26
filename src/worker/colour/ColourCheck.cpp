// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/colour/ColourCheck.h"

#include "worker/colour/ColourCounts.h"

#include <Annot.h>
#include <Catalog.h>
#include <Error.h>
#include <Gfx.h>
#include <OptionalContent.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "worker/colour/ColourRender.h"
#include "worker/colour/ColourScan.h"

namespace quorvel::colour {
namespace {

// Errors poppler reports while it interprets a page: a page that read with errors and
// showed no colour may have lost the part that had it, so it is not called black-and-white.
// The callback stays silent, like the worker's own.
int g_pageErrors = 0;

void CountingErrorCallback(ErrorCategory category, Goffset, const char*) {
  if (category == errSyntaxError || category == errIO || category == errInternal) ++g_pageErrors;
}

// Optional content is shown as it prints: a group whose usage says it is off (or on)
// for printing is set so before the pages are read.
void ApplyPrintUsage(PDFDoc& doc) {
  OCGs* ocgs = doc.getOptContentConfig();
  if (ocgs == nullptr) return;
  for (const auto& [ref, group] : ocgs->getOCGs()) {
    if (!group) continue;
    if (group->getPrintState() == OptionalContentGroup::ocUsageOff)
      group->setState(OptionalContentGroup::Off);
    else if (group->getPrintState() == OptionalContentGroup::ocUsageOn)
      group->setState(OptionalContentGroup::On);
  }
}

std::uint16_t Hundredths(double share) {
  // A colour page has some colour even when the estimate rounds it away.
  const long h = std::lround(std::clamp(share, 0.0, 1.0) * 10000.0);
  return static_cast<std::uint16_t>(std::clamp(h, 1L, 10000L));
}

// Below this estimated colour area (3%) the page is in the lowest billing tier (up to 5%)
// without a render.
constexpr double kEstimateSettlesTier = 0.03;
// The area is measured at the verdict's resolution too: a render's cost is in reading
// fonts, not pixels, and at half of it tiers near 5% and 20% come out wrong twice as often.
constexpr double kAreaDpi = 72;

// The budget of the file being checked, and whether it ran out: poppler's interpreter
// asks between operators, the image reader between rows.
std::optional<std::chrono::steady_clock::time_point> g_deadline;
std::size_t g_memoryAllowance = 0;
std::size_t g_memoryCeiling = 0;  // bytes in use at which this document's check stops
std::chrono::steady_clock::time_point g_nextMemoryLook;
bool g_stopped = false;
CheckStarting g_starting = nullptr;

// Memory handed out by malloc (poppler's gmalloc, operator new, the renderer's bitmaps).
std::size_t MemoryInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool PastDeadline(void*) {
  if (g_stopped) return true;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  if (g_deadline && now >= *g_deadline) {
    g_stopped = true;
  } else if (g_memoryCeiling != 0 && now >= g_nextMemoryLook) {
    // Looked at now and then: asking malloc walks its free lists. A path grows by
    // doubling, so the stop comes at most one doubling past the allowance.
    g_nextMemoryLook = now + std::chrono::milliseconds(2);
    g_stopped = MemoryInUse() > g_memoryCeiling;
  }
  return g_stopped;
}

// A page's content as the exact pass reads it: the budget is looked at every 64 KiB too,
// so one operand that never ends (a string or an array of gigabytes, where poppler's
// interpreter asks nothing) still stops the check. Past the budget the content ends.
// (Poppler does not export FilterStream: this is one by hand.)
class BudgetedStream : public Stream {
 public:
  explicit BudgetedStream(Stream* content) : str(content) {}
  StreamKind getKind() const override { return str->getKind(); }
  void reset() override {
    str->reset();
    untilLook_ = kLookEvery;
  }
  void close() override { str->close(); }
  int getChar() override { return Spend(1) ? EOF : str->getChar(); }
  int lookChar() override { return g_stopped ? EOF : str->lookChar(); }
  int getUnfilteredChar() override { return str->getUnfilteredChar(); }
  void unfilteredReset() override { str->unfilteredReset(); }
  Goffset getPos() override { return str->getPos(); }
  void setPos(Goffset pos, int dir) override { str->setPos(pos, dir); }
  GooString* getPSFilter(int, const char*) override { return nullptr; }
  bool isBinary(bool last) const override { return str->isBinary(last); }
  BaseStream* getBaseStream() override { return str->getBaseStream(); }
  Stream* getUndecodedStream() override { return str->getUndecodedStream(); }
  Dict* getDict() override { return str->getDict(); }
  Object* getDictObject() override { return str->getDictObject(); }
  Stream* getNextStream() const override { return str; }

 private:
  Stream* str;  // owned by the page's content object
  static constexpr int kLookEvery = 64 << 10;
  bool hasGetChars() override { return true; }
  int getChars(int nChars, unsigned char* buffer) override {
    return Spend(nChars) ? 0 : str->doGetChars(nChars, buffer);
  }
  bool Spend(int chars) {
    untilLook_ -= chars;
    if (untilLook_ > 0) return g_stopped;
    untilLook_ = kLookEvery;
    return PastDeadline(nullptr);
  }
  int untilLook_ = kLookEvery;
};

// The page's content streams, each read through a BudgetedStream; `kept` holds the
// streams they read from.
Object BudgetedContents(Page& page, std::vector<Object>& kept) {
  Object contents = page.getContents();
  if (contents.isStream()) {
    Stream* stream = contents.getStream();
    kept.push_back(std::move(contents));
    return Object(static_cast<Stream*>(new BudgetedStream(stream)));
  }
  if (!contents.isArray()) return contents;
  auto* array = new Array(page.getDoc()->getXRef());
  for (int i = 0; i < contents.arrayGetLength(); ++i) {
    Object part = contents.arrayGet(i);
    if (!part.isStream()) {
      array->add(std::move(part));
      continue;
    }
    Stream* stream = part.getStream();
    kept.push_back(std::move(part));
    array->add(Object(static_cast<Stream*>(new BudgetedStream(stream))));
  }
  kept.push_back(std::move(contents));
  return Object(array);
}

enum class Verdict { kBlackAndWhite, kColour, kUnknown };

struct PageVerdict {
  Verdict verdict = Verdict::kUnknown;
  double area = 0;
  bool rendered = false;      // the verdict came from a render
  bool areaRendered = false;  // the area did
};

// The exact pass stops reading a page once nothing on it can change its answer.
bool ScanDone(void* scan) {
  return PastDeadline(nullptr) || static_cast<ColourScanDev*>(scan)->Settled();
}

// Page::displaySlice as it prints (crop box, printing annotations), but through the
// resources without font files (see FontlessResources).
void ScanPage(Page& page, ColourScanDev& scan) {
  int rotate = page.getRotate();
  if (rotate >= 360) {
    rotate -= 360;
  } else if (rotate < 0) {
    rotate += 360;
  }
  PDFRectangle box;
  bool crop = true;
  page.makeBox(72, 72, rotate, false, scan.upsideDown(), -1, -1, -1, -1, &box, &crop);
  Dict* resources = page.getResourceDict();
  const Object fontless = scan.Fontless().For(resources);
  Gfx gfx(page.getDoc(), &scan, page.getNum(), fontless.isDict() ? fontless.getDict() : resources,
          72, 72, &box, crop ? page.getCropBox() : nullptr, rotate, ScanDone, &scan);
  std::vector<Object> kept;
  Object contents = BudgetedContents(page, kept);
  if (contents.isArray() || contents.isStream()) {
    gfx.saveState();
    gfx.display(&contents);
    gfx.restoreState();
  }
  if (Annots* annots = page.getAnnots()) {
    for (Annot* annot : annots->getAnnots()) {
      if (AnnotationPrints(annot, nullptr)) annot->draw(&gfx, true);
    }
  }
}

PageVerdict CheckPage(Page& page, ColourScanDev& scan, PageRenderer& renderer) {
  g_pageErrors = 0;
  ScanPage(page, scan);
  if (g_stopped) return {};
  const ScanResult result = scan.Result();
  if (result.certainHue) {
    // The estimate settles the billing tier when it is small (it mostly overstates);
    // above that the render measures what prints, shapes and overlaps included. The
    // verdict stays the exact pass's.
    if (result.hueArea <= kEstimateSettlesTier) return {Verdict::kColour, result.hueArea};
    g_pageErrors = 0;
    const std::optional<double> share = renderer.HueShare(page, kAreaDpi, PastDeadline);
    if (g_stopped) return {};
    return {Verdict::kColour, share && g_pageErrors == 0 ? *share : result.hueArea, false, true};
  }
  if (g_pageErrors > 0) return {};
  if (!result.uncertainHue) return {Verdict::kBlackAndWhite, 0};
  // Only hue paint whose effect depends on compositing is left: the render decides. Grey
  // paint cannot turn into a hue, so a render that tints greys is never asked.
  g_pageErrors = 0;
  const std::optional<double> share = renderer.HueShare(page, 72, PastDeadline);
  if (!share || g_pageErrors > 0 || g_stopped) return {};
  if (*share > 0) return {Verdict::kColour, *share, true};
  return {Verdict::kBlackAndWhite, 0, true};
}

}  // namespace

void SetCheckDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  g_deadline = deadline;
}

void SetCheckMemory(std::size_t bytes) { g_memoryAllowance = bytes; }

void SetCheckStarting(CheckStarting starting) { g_starting = starting; }

void CheckPageColours(PDFDoc& doc, PageFacts& facts) {
  CheckCounts counts;
  CheckPageColoursCounted(doc, facts, counts);
}

void CheckPageColours(PDFDoc& doc, std::int64_t pages, PageFacts& facts) {
  CheckCounts counts;
  CheckPageColoursCounted(doc, pages, facts, counts);
}

void CheckPageColoursCounted(PDFDoc& doc, PageFacts& facts, CheckCounts& counts) {
  // The leaves the catalog lists, never a number the file states: a linearization hint
  // of two billion pages, or a forged /Count the cross-reference table seems to bear out,
  // would have the checker report millions of pages that do not exist as unknown.
  Catalog* catalog = doc.getCatalog();
  std::int64_t pages = 0;
  if (catalog != nullptr && catalog->isOk()) {
    while (pages < INT_MAX && catalog->getPage(static_cast<int>(pages + 1)) != nullptr) ++pages;
  }
  CheckPageColoursCounted(doc, pages, facts, counts);
}

void CheckPageColoursCounted(PDFDoc& doc, std::int64_t pages, PageFacts& facts,
                             CheckCounts& counts) {
  facts.colourRead = true;
  facts.colourPages.clear();
  facts.colourAreaHundredths.clear();
  facts.unknownPages.clear();
  if (g_starting != nullptr) g_starting(pages, facts);
  setErrorCallback(CountingErrorCallback);
  g_stopped = false;
  g_memoryCeiling = g_memoryAllowance != 0 ? MemoryInUse() + g_memoryAllowance : 0;
  g_nextMemoryLook = {};
  Catalog* catalog = doc.getCatalog();
  if (catalog != nullptr && !catalog->isOk()) catalog = nullptr;
  std::optional<PageRenderer> renderer;
  std::optional<ColourScanDev> scan;
  try {
    ApplyPrintUsage(doc);
    renderer.emplace(doc);
    scan.emplace(doc, kEstimateSettlesTier, PastDeadline);
  } catch (const std::exception&) {
    renderer.reset();
  }
  for (std::int64_t number = 1; number <= pages; ++number) {
    PageVerdict verdict;
    if (renderer && scan && catalog != nullptr && !PastDeadline(nullptr)) {
      try {
        // The catalog's own list follows the leaves; PDFDoc::getPage stops at /Count.
        Page* page = number <= INT_MAX ? catalog->getPage(static_cast<int>(number)) : nullptr;
        if (page != nullptr) verdict = CheckPage(*page, *scan, *renderer);
      } catch (const std::exception&) {
        verdict = {};
      }
    }
    ++counts.pages;
    if (verdict.areaRendered) ++counts.areaRendered;
    if (verdict.verdict == Verdict::kUnknown)
      ++counts.unknown;
    else if (verdict.rendered)
      ++counts.rendered;
    else
      ++counts.exact;
    switch (verdict.verdict) {
      case Verdict::kColour:
        facts.colourPages.push_back(number);
        facts.colourAreaHundredths.push_back(Hundredths(verdict.area));
        break;
      case Verdict::kUnknown: facts.unknownPages.push_back(number); break;
      case Verdict::kBlackAndWhite: break;
    }
  }
}

}  // namespace quorvel::colour
