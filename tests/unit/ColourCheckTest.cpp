// SPDX-License-Identifier: GPL-3.0-or-later
// The colour checker against small PDFs whose answer is known by construction: each case
// is one page built from a content stream, its resources and a few extra objects.
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <goo/GooString.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "worker/colour/ColourCheck.h"
#include "worker/engines/DocumentCounter.h"

namespace quorvel::colour {
namespace {

// A one-page PDF: object 1 the catalog, 2 the page tree, 3 the page, 4 its content, and
// the extra objects numbered from 5 on, with a correct cross-reference table.
struct OnePage {
  OnePage(std::string contentA, std::string resourcesA = "<< >>",
          std::vector<std::string> extraA = {}, std::string pageEntriesA = "",
          std::string catalogEntriesA = "", std::string contentEntriesA = "")
      : content(std::move(contentA)),
        resources(std::move(resourcesA)),
        extra(std::move(extraA)),
        pageEntries(std::move(pageEntriesA)),
        catalogEntries(std::move(catalogEntriesA)),
        contentEntries(std::move(contentEntriesA)) {}

  std::string content;
  std::string resources;
  std::vector<std::string> extra;  // objects 5, 6, ...
  std::string pageEntries;         // more keys of the page dictionary
  std::string catalogEntries;      // more keys of the catalog
  std::string contentEntries;      // more keys of the content stream's dictionary
};

// A PDF of `objects` numbered from 1 (the first the catalog) with a correct
// cross-reference table.
std::string PdfOf(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string BuildPdf(const OnePage& page) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + page.catalogEntries + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + page.resources +
          " /Contents 4 0 R " + page.pageEntries + " >>",
      "<< /Length " + std::to_string(page.content.size()) + " " + page.contentEntries +
          " >>\nstream\n" + page.content + "\nendstream",
  };
  objects.insert(objects.end(), page.extra.begin(), page.extra.end());
  return PdfOf(objects);
}

const char* const kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
const char* const kFontResources = "<< /Font << /F1 5 0 R >> >>";

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

enum class Expect { kBlackAndWhite, kColour, kUnknown };

std::ostream& operator<<(std::ostream& os, Expect e) {
  return os << (e == Expect::kColour ? "colour" : e == Expect::kUnknown ? "unknown" : "b/w");
}

struct Case {
  const char* name;
  OnePage page;
  Expect expect;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

OnePage Text(const std::string& colourOp, const std::string& extraOps = "") {
  return {
      "BT /F1 24 Tf " + extraOps + colourOp + " 20 100 Td (Hello) Tj ET", kFontResources, {kFont}};
}

OnePage Fill(const std::string& colourOp, const std::string& resources = "<< >>",
             std::vector<std::string> extra = {}) {
  return {colourOp + " 50 50 100 100 re f", resources, std::move(extra)};
}

// A colour space named /CS0 in the resources, as object 5.
OnePage FillIn(const std::string& space, const std::string& components) {
  return Fill("/CS0 cs " + components + " sc", "<< /ColorSpace << /CS0 5 0 R >> >>", {space});
}

const char* const kRedToRed = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >>";
const char* const kGreyRamp = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"BlackTextInRgb", Text("0 0 0 rg"), Expect::kBlackAndWhite},
      {"BlackTextInCmyk", Text("0 0 0 1 k"), Expect::kBlackAndWhite},
      {"RichBlackText", Text("0.6 0.5 0.4 1 k"), Expect::kBlackAndWhite},
      {"RedTextInRgb", Text("1 0 0 rg"), Expect::kColour},
      {"InvisibleRedText", Text("1 0 0 rg", "3 Tr "), Expect::kBlackAndWhite},
      {"RedOutlineText", Text("1 0 0 RG 0 0 0 rg", "1 Tr "), Expect::kColour},
      {"GreyInGray", Fill("0.5 g"), Expect::kBlackAndWhite},
      {"GreyInRgb", Fill("0.5 0.5 0.5 rg"), Expect::kBlackAndWhite},
      {"GreyInCmykEqualInks", Fill("0.3 0.3 0.3 0 k"), Expect::kBlackAndWhite},
      {"GreyInCmykBlackInk", Fill("0 0 0 0.5 k"), Expect::kBlackAndWhite},
      {"GreyInCalGray", FillIn("[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]", "0.4"),
       Expect::kBlackAndWhite},
      {"GreyInCalRgb", FillIn("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", "0.4 0.4 0.4"),
       Expect::kBlackAndWhite},
      {"RedInCalRgb", FillIn("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", "0.8 0.1 0.1"),
       Expect::kColour},
      {"GreyInLab", FillIn("[/Lab << /WhitePoint [0.9505 1 1.089] >>]", "50 0 0"),
       Expect::kBlackAndWhite},
      {"RedInLab", FillIn("[/Lab << /WhitePoint [0.9505 1 1.089] >>]", "50 60 40"),
       Expect::kColour},
      {"GreyInIndexed", FillIn("[/Indexed /DeviceRGB 1 <FF0000 808080>]", "1"),
       Expect::kBlackAndWhite},
      {"RedInIndexed", FillIn("[/Indexed /DeviceRGB 1 <FF0000 808080>]", "0"), Expect::kColour},
      {"GreyInSeparation",
       FillIn(std::string("[/Separation /Black /DeviceGray ") + kGreyRamp + "]", "0.7"),
       Expect::kBlackAndWhite},
      {"GreyInDeviceN",
       {"/CS0 cs 0.4 0.4 0.4 sc 50 50 100 100 re f",
        "<< /ColorSpace << /CS0 5 0 R >> >>",
        {"[/DeviceN [/Cyan /Magenta /Yellow] /DeviceCMYK 6 0 R]",
         Stream("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0 }")}},
       Expect::kBlackAndWhite},
      {"RedInDeviceN",
       {"/CS0 cs 0 1 1 sc 50 50 100 100 re f",
        "<< /ColorSpace << /CS0 5 0 R >> >>",
        {"[/DeviceN [/Cyan /Magenta /Yellow] /DeviceCMYK 6 0 R]",
         Stream("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0 }")}},
       Expect::kColour},
      {"GreyInIccRgb",
       {"/CS0 cs 0.4 0.4 0.4 sc 50 50 100 100 re f",
        "<< /ColorSpace << /CS0 [/ICCBased 5 0 R] >> >>",
        {Stream("/N 3 /Alternate /DeviceRGB", "not a profile")}},
       Expect::kBlackAndWhite},
      {"EqualInksInIccCmyk",
       {"/CS0 cs 0.5 0.5 0.5 0 sc 50 50 100 100 re f",
        "<< /ColorSpace << /CS0 [/ICCBased 5 0 R] >> >>",
        {Stream("/N 4 /Alternate /DeviceCMYK", "not a profile")}},
       Expect::kBlackAndWhite},
      {"MagentaInIccCmyk",
       {"/CS0 cs 0 1 0 0 sc 50 50 100 100 re f",
        "<< /ColorSpace << /CS0 [/ICCBased 5 0 R] >> >>",
        {Stream("/N 4 /Alternate /DeviceCMYK", "not a profile")}},
       Expect::kColour},
      {"SpotColour",
       FillIn("[/Separation /PANTONE#20185 /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 "
              "0] /C1 [0 1 0.8 0] /N 1 >>]",
              "1"),
       Expect::kColour},
      {"SeparationNone",
       FillIn(std::string("[/Separation /None /DeviceRGB ") + kRedToRed + "]", "1"),
       Expect::kBlackAndWhite},
      {"TintDifference8", Fill("0.50196 0.50196 0.53333 rg"), Expect::kBlackAndWhite},
      {"TintDifference9", Fill("0.50196 0.50196 0.53725 rg"), Expect::kColour},
      {"DarkRedHairline", {"0.4 0 0 RG 0 w 10 10 m 190 10 l S"}, Expect::kColour},
      {"TwoMillimetrePatch", {"1 0 0 rg 100 100 5.67 5.67 re f"}, Expect::kColour},
      {"GreyImageStoredAsRgb",
       {"q 100 0 0 100 50 50 cm BI /W 3 /H 1 /CS /RGB /BPC 8 /F /AHx ID 808080202020F0F0F0> EI Q"},
       Expect::kBlackAndWhite},
      {"ColourImageScaledToOneMillimetre",
       {"q 2.83 0 0 2.83 50 50 cm BI /W 2 /H 1 /CS /RGB /BPC 8 /F /AHx ID FF0000808080> EI Q"},
       Expect::kColour},
      {"IndexedImageUsingGreyEntries",
       {"q 100 0 0 100 50 50 cm BI /W 2 /H 1 /CS [/I /RGB 3 <FF0000808080000000FFFFFF>] /BPC 8 "
        "/F /AHx ID 0102> EI Q"},
       Expect::kBlackAndWhite},
      {"IndexedImageUsingColourEntry",
       {"q 100 0 0 100 50 50 cm BI /W 2 /H 1 /CS [/I /RGB 3 <FF0000808080000000FFFFFF>] /BPC 8 "
        "/F /AHx ID 0100> EI Q"},
       Expect::kColour},
      {"ImageXObjectInCmyk",
       {"q 100 0 0 100 50 50 cm /Im1 Do Q",
        "<< /XObject << /Im1 5 0 R >> >>",
        {Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceCMYK "
                "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                "40404000 000000FF>")}},
       Expect::kBlackAndWhite},
      {"RedClippedAway",
       {"10 10 20 20 re W n 1 0 0 rg 100 100 50 50 re f"},
       Expect::kBlackAndWhite},
      {"RedPartlyInsideClip",
       {"10 10 100 100 re W n 1 0 0 rg 100 100 50 50 re f"},
       Expect::kColour},
      {"RedOutsideCropBox",
       {"1 0 0 rg 150 150 40 40 re f", "<< >>", {}, "/CropBox [0 0 100 100]"},
       Expect::kBlackAndWhite},
      {"RedInsideCropBox",
       {"1 0 0 rg 50 50 40 40 re f", "<< >>", {}, "/CropBox [0 0 100 100]"},
       Expect::kColour},
      {"ColourShading",
       {"/Sh1 sh",
        "<< /Shading << /Sh1 5 0 R >> >>",
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function "
         "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"}},
       Expect::kColour},
      {"GreyShading",
       {"/Sh1 sh",
        "<< /Shading << /Sh1 5 0 R >> >>",
        {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [100 100 0 100 100 90] "
         "/Function " +
         std::string(kGreyRamp) + " >>"}},
       Expect::kBlackAndWhite},
      {"ColourTilingPattern",
       {"/Pattern cs /P1 scn 0 0 200 200 re f",
        "<< /Pattern << /P1 5 0 R >> >>",
        {Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                "/Resources << >>",
                "0 0 1 rg 0 0 5 5 re f")}},
       Expect::kColour},
      {"GreyTilingPattern",
       {"/Pattern cs /P1 scn 0 0 200 200 re f",
        "<< /Pattern << /P1 5 0 R >> >>",
        {Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                "/Resources << >>",
                "0.3 0.3 0.3 rg 0 0 5 5 re f")}},
       Expect::kBlackAndWhite},
      {"UncolouredPatternInRed",
       {"/CS0 cs 1 0 0 /P1 scn 0 0 200 200 re f",
        "<< /Pattern << /P1 5 0 R >> /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> >>",
        {Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                "/Resources << >>",
                "0 0 5 5 re f")}},
       Expect::kColour},
      {"ShadingPatternFill",
       {"/Pattern cs /P1 scn 0 0 200 200 re f",
        "<< /Pattern << /P1 5 0 R >> >>",
        {"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 1 1] /N 1 >> >> >>"}},
       Expect::kColour},
      {"LinkBorderWithoutPrintFlag",
       {"0 g 10 10 50 50 re f",
        "<< >>",
        {"<< /Type /Annot /Subtype /Link /Rect [20 20 120 60] /Border [0 0 2] /C [1 0 0] "
         "/AP << /N 6 0 R >> >>",
         Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 40]", "1 0 0 RG 2 w 1 1 98 38 re S")},
        "/Annots [5 0 R]"},
       Expect::kBlackAndWhite},
      {"StampWithPrintFlag",
       {"0 g 10 10 50 50 re f",
        "<< >>",
        {"<< /Type /Annot /Subtype /Stamp /F 4 /Rect [20 20 120 60] /AP << /N 6 0 R >> >>",
         Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 40]", "1 0 0 rg 0 0 100 40 re f")},
        "/Annots [5 0 R]"},
       Expect::kColour},
      {"OptionalContentOffForPrint",
       {"/OC /oc1 BDC 1 0 0 rg 50 50 50 50 re f EMC",
        "<< /Properties << /oc1 5 0 R >> >>",
        {"<< /Type /OCG /Name (Screen only) /Usage << /Print << /PrintState /OFF >> >> >>"},
        "",
        "/OCProperties << /OCGs [5 0 R] /D << /ON [5 0 R] /AS [<< /Event /Print /OCGs [5 0 R] "
        "/Category [/Print] >>] >> >>"},
       Expect::kBlackAndWhite},
      {"OptionalContentOff",
       {"/OC /oc1 BDC 1 0 0 rg 50 50 50 50 re f EMC",
        "<< /Properties << /oc1 5 0 R >> >>",
        {"<< /Type /OCG /Name (Hidden) >>"},
        "",
        "/OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>"},
       Expect::kBlackAndWhite},
      {"OptionalContentOn",
       {"/OC /oc1 BDC 1 0 0 rg 50 50 50 50 re f EMC",
        "<< /Properties << /oc1 5 0 R >> >>",
        {"<< /Type /OCG /Name (Shown) >>"},
        "",
        "/OCProperties << /OCGs [5 0 R] /D << /ON [5 0 R] >> >>"},
       Expect::kColour},
      // Rendered: a blend mode leaves the exact pass unsure, the pixels decide.
      {"RedUnderMultiplyBlend",
       {"/GS1 gs 1 0 0 rg 50 50 50 50 re f", "<< /ExtGState << /GS1 << /BM /Multiply >> >> >>"},
       Expect::kColour},
      // A soft mask of black luminosity hides everything painted through it.
      {"RedUnderBlackSoftMask",
       {"/GS1 gs 1 0 0 rg 50 50 50 50 re f",
        "<< /ExtGState << /GS1 << /SMask << /Type /Mask /S /Luminosity /G 5 0 R >> >> >> >>",
        {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
                "/CS /DeviceRGB >>",
                "0 g 0 0 200 200 re f")}},
       Expect::kBlackAndWhite},
      {"RedInsideCircleClip",
       {"100 150 m 127 150 150 127 150 100 c 150 73 127 50 100 50 c 73 50 50 73 50 100 c 50 127 "
        "73 150 100 150 c W n 1 0 0 rg 50 50 100 100 re f"},
       Expect::kColour},
      {"RedInCornerOutsideCircleClip",
       {"100 150 m 127 150 150 127 150 100 c 150 73 127 50 100 50 c 73 50 50 73 50 100 c 50 127 "
        "73 150 100 150 c W n 1 0 0 rg 50 50 8 8 re f"},
       Expect::kBlackAndWhite},
      {"UnreadableContent",
       {"this is not deflated data at all", "<< >>", {}, "", "", "/Filter /FlateDecode"},
       Expect::kUnknown},
  };
  return cases;
}

class ColourCheckTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  }
};

std::unique_ptr<PDFDoc> Open(const std::string& bytes) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("quorvel-colour-" + std::to_string(getpid()) + ".pdf");
  {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path.string()));
  std::filesystem::remove(path);
  return doc;
}

Expect Check(const OnePage& page, PageFacts& facts) {
  auto doc = Open(BuildPdf(page));
  EXPECT_TRUE(doc->isOk());
  EXPECT_EQ(doc->getNumPages(), 1);
  CheckPageColours(*doc, facts);
  EXPECT_TRUE(facts.colourRead);
  EXPECT_EQ(facts.colourPages.size(), facts.colourAreaHundredths.size());
  if (!facts.unknownPages.empty()) return Expect::kUnknown;
  if (!facts.colourPages.empty()) return Expect::kColour;
  return Expect::kBlackAndWhite;
}

TEST_P(ColourCheckTest, JudgesThePage) {
  PageFacts facts;
  EXPECT_EQ(Check(GetParam().page, facts), GetParam().expect) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Pages, ColourCheckTest, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// A Type 3 font (object 5) whose one glyph "a" (object 6) is `glyph`, shown at 50 points
// in the colour `shownWith`.
OnePage Type3(const std::string& glyph, const std::string& shownWith) {
  return {"BT /T3 50 Tf " + shownWith + " 20 20 Td (a) Tj ET",
          "<< /Font << /T3 5 0 R >> >>",
          {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 "
           "0] /CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
           "/FirstChar 97 /LastChar 97 /Widths [100] /Resources << >> >>",
           Stream("", glyph)}};
}

// Pages built to catch the checker out: paint whose colour never prints, and paint
// stored in a form it once misread.
std::vector<Case> TrapCases() {
  const std::string red = "1 0 0 rg 50 50 50 50 re f ";
  return {
      // A d1 glyph is a shape painted in the text's colour; its colour operators do nothing.
      {"ShapeGlyphSettingRedShownBlack",
       Type3("100 0 0 0 100 100 d1 1 0 0 rg 0 0 100 100 re f", "0 g"), Expect::kBlackAndWhite},
      {"ShapeGlyphImageShownBlack",
       Type3("100 0 0 0 100 100 d1 q 100 0 0 100 0 0 cm BI /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID "
             "FF0000> EI Q",
             "0 g"),
       Expect::kBlackAndWhite},
      {"ShapeGlyphShownRed", Type3("100 0 0 0 100 100 d1 0 g 0 0 100 100 re f", "1 0 0 rg"),
       Expect::kColour},
      {"ColouredGlyphSettingRed", Type3("100 0 d0 1 0 0 rg 0 0 100 100 re f", "0 g"),
       Expect::kColour},
      // Paint covered by a later opaque grey rectangle does not print.
      {"RedBoxUnderWhiteBox", {red + "1 g 40 40 80 80 re f"}, Expect::kBlackAndWhite},
      {"RedBoxUnderSameBlackBox", {red + "0 g 50 50 50 50 re f"}, Expect::kBlackAndWhite},
      {"RedFrameUnderWhiteBox",
       {"1 0 0 RG 4 w 1 j 60 60 30 30 re S 1 g 50 50 50 50 re f"},
       Expect::kBlackAndWhite},
      {"ColourImageUnderWhiteBox",
       {"q 50 0 0 50 50 50 cm BI /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID FF0000> EI Q "
        "1 g 50 50 50 50 re f"},
       Expect::kBlackAndWhite},
      {"RedBoxHalfCovered", {red + "1 g 50 50 25 50 re f"}, Expect::kColour},
      {"RedBoxPaintedOverWhiteBox", {"1 g 40 40 80 80 re f " + red}, Expect::kColour},
      {"RedBoxUnderHalfOpaqueWhiteBox",
       {red + "/GS1 gs 1 g 40 40 80 80 re f", "<< /ExtGState << /GS1 << /ca 0.5 >> >> >>"},
       Expect::kColour},
      {"RedBoxUnderOverprintedBlack",
       {"1 0 0 rg 50 50 50 50 re f /GS1 gs 0 0 0 1 k 40 40 80 80 re f",
        "<< /ExtGState << /GS1 << /op true /OPM 1 >> >> >>"},
       Expect::kColour},
      {"RedBoxUnderWhiteBoxInCircleClip",
       {red + "100 150 m 127 150 150 127 150 100 c 150 73 127 50 100 50 c 73 50 50 73 50 100 c "
              "50 127 73 150 100 150 c W n 1 g 0 0 200 200 re f"},
       Expect::kColour},
      {"RedBoxUnderWhiteTriangle", {red + "1 g 0 0 m 200 0 l 0 200 l f"}, Expect::kColour},
      {"RedTextUnderWhiteBox",
       {"BT /F1 24 Tf 1 0 0 rg 20 100 Td (Hello) Tj ET 1 g 0 0 200 200 re f",
        kFontResources,
        {kFont}},
       Expect::kColour},
      // 16-bit samples are read as the 16-bit numbers they are.
      {"Rgb16ImageWithColour",
       {"q 100 0 0 100 50 50 cm BI /W 2 /H 1 /CS /RGB /BPC 16 /F /AHx ID "
        "FFFF00000000 808080808080> EI Q"},
       Expect::kColour},
      {"Rgb16ImageInGreys",
       {"q 100 0 0 100 50 50 cm BI /W 2 /H 1 /CS /RGB /BPC 16 /F /AHx ID "
        "FFFFFFFFFFFF 808080808080> EI Q"},
       Expect::kBlackAndWhite},
  };
}

INSTANTIATE_TEST_SUITE_P(TrapPages, ColourCheckTest, ::testing::ValuesIn(TrapCases()),
                         [](const auto& param) { return std::string(param.param.name); });

struct AreaCase {
  const char* name;
  std::string content;
  std::string resources;
  int lowHundredths;
  int highHundredths;
};

std::ostream& operator<<(std::ostream& os, const AreaCase& c) { return os << c.name; }

class ColourAreaTest : public ::testing::TestWithParam<AreaCase> {
 protected:
  static void SetUpTestSuite() {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  }
};

TEST_P(ColourAreaTest, EstimatesTheShare) {
  PageFacts facts;
  ASSERT_EQ(Check(OnePage{GetParam().content, GetParam().resources, {kFont}}, facts),
            Expect::kColour);
  ASSERT_EQ(facts.colourAreaHundredths.size(), 1u);
  EXPECT_GE(facts.colourAreaHundredths[0], GetParam().lowHundredths);
  EXPECT_LE(facts.colourAreaHundredths[0], GetParam().highHundredths);
}

// The page is 200 x 200 points.
const AreaCase kAreaCases[] = {
    {"HalfThePage", "1 0 0 rg 0 0 200 100 re f", "<< >>", 4900, 5200},
    {"AQuarterTwice", "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 50 50 50 50 re f", "<< >>", 2400, 2700},
    {"FrameAroundThePage", "1 0 0 RG 2 w 5 5 190 190 re S", "<< >>", 300, 600},
    {"DiagonalHairline", "1 0 0 RG 0 w 0 0 m 200 200 l S", "<< >>", 100, 400},
    {"RedTextCountsItsInkNotItsBox", "BT /F1 24 Tf 1 0 0 rg 20 100 Td (Hello) Tj ET",
     "<< /Font << /F1 5 0 R >> >>", 30, 200},
    {"TinyPatchIsNotZero", "1 0 0 rg 100 100 1 1 re f", "<< >>", 1, 50},
    {"HalfAnImage",
     "q 200 0 0 200 0 0 cm BI /W 2 /H 1 /CS /RGB /BPC 8 /F /AHx ID FF0000808080> EI Q", "<< >>",
     4900, 5100},
    {"RenderedUnderBlend", "/GS1 gs 1 0 0 rg 0 0 200 100 re f",
     "<< /ExtGState << /GS1 << /BM /Multiply >> >> >>", 4500, 5500},
};

INSTANTIATE_TEST_SUITE_P(Areas, ColourAreaTest, ::testing::ValuesIn(kAreaCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A linearization hint claiming two billion pages must not make the checker ask for
// them: the three pages of the page tree are checked, and nothing else is reported.
TEST(ColourCheckFixtures, FalseLinearizationHintChecksThePageTree) {
  if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  PDFDoc doc(std::make_unique<GooString>(QUORVEL_FIXTURES "/linearized-false-hint.pdf"));
  ASSERT_TRUE(doc.isOk());
  PageFacts facts;
  CheckPageColours(doc, facts);
  EXPECT_TRUE(facts.colourRead);
  EXPECT_EQ(facts.colourPages.size(), 0u);
  EXPECT_EQ(facts.unknownPages.size(), 0u);
}

// Three pages under a root whose /Count says `stated`: the first black, the second
// green, the third red.
std::string ThreeLeaves(int stated) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count " + std::to_string(stated) + " >>"};
  for (int page = 0; page < 3; ++page)  // objects 3, 4, 5; their contents 6, 7, 8
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                      std::to_string(6 + page) + " 0 R >>");
  for (const char* colour : {"0 g", "0 1 0 rg", "1 0 0 rg"}) {
    const std::string content = std::string(colour) + " 10 10 50 50 re f";
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  return PdfOf(objects);
}

// The colour list covers the pages the count reports, taken from the page tree's leaves:
// a /Count larger than the tree makes up no unknown pages, a smaller one hides no page.
TEST(ColourCheckPageTree, ChecksTheLeavesWhateverCountSays) {
  if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  for (const int stated : {1, 2, 3, 5, 0, -4}) {
    SCOPED_TRACE("/Count " + std::to_string(stated));
    auto doc = Open(ThreeLeaves(stated));
    ASSERT_TRUE(doc->isOk());
    PageFacts facts;
    CheckPageColours(*doc, 3, facts);
    EXPECT_TRUE(facts.colourRead);
    EXPECT_EQ(facts.colourPages, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(facts.unknownPages, std::vector<std::int64_t>{});
    // Asked for more pages than the tree holds (a caller's mistake): those are unknown,
    // never black-and-white.
    CheckPageColours(*doc, 4, facts);
    EXPECT_EQ(facts.colourPages, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(facts.unknownPages, std::vector<std::int64_t>{4});
  }
}

// The count that goes with the colour list is the plain count: the root's /Count where
// it can be right (here up to the eight objects the file holds), else the leaves. The
// list is of the document's first pages as the catalog lists them: a page the tree does
// not hold is unknown, never black-and-white, and a page past the count is no page.
TEST(ColourCheckPageTree, CountAndColourListAgreeOnThePages) {
  if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  struct CountCase {
    int stated;
    long pages;
    std::vector<std::int64_t> colour, unknown;
    std::int64_t statedCount;  // told when the leaves were counted instead
  };
  for (const CountCase& c : {CountCase{1, 1, {}, {}, -1}, CountCase{2, 2, {2}, {}, -1},
                             CountCase{3, 3, {2, 3}, {}, -1}, CountCase{5, 5, {2, 3}, {4, 5}, -1},
                             CountCase{0, 3, {2, 3}, {}, 0}, CountCase{-4, 3, {2, 3}, {}, -4}}) {
    SCOPED_TRACE("/Count " + std::to_string(c.stated));
    const auto path = std::filesystem::temp_directory_path() /
                      ("quorvel-colour-count-" + std::to_string(getpid()) + ".pdf");
    {
      std::ofstream out(path, std::ios::binary);
      out << ThreeLeaves(c.stated);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::filesystem::remove(path);
    ASSERT_GE(fd, 0);
    PageFacts facts;
    const engines::DocumentCount count = engines::CountOpenDocument(fd, kFactColour, facts);
    const engines::DocumentCount plain = engines::CountOpenDocument(fd);
    ::close(fd);
    ASSERT_EQ(count.kind, engines::DocumentCount::Kind::kCounted);
    EXPECT_EQ(count.pages, c.pages);
    EXPECT_EQ(plain.pages, c.pages);
    EXPECT_EQ(facts.colourPages, c.colour);
    EXPECT_EQ(facts.unknownPages, c.unknown);
    EXPECT_EQ(facts.statedCount, c.statedCount);
  }
}

// A check that runs out of time leaves the pages it did not decide unknown: here the
// time is up before the first page.
TEST(ColourCheckDeadline, PagesNotCheckedInTimeAreUnknown) {
  if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  auto doc = Open(ThreeLeaves(3));
  ASSERT_TRUE(doc->isOk());
  PageFacts facts;
  SetCheckDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
  CheckPageColours(*doc, 3, facts);
  SetCheckDeadline(std::nullopt);
  EXPECT_TRUE(facts.colourRead);
  EXPECT_EQ(facts.colourPages, std::vector<std::int64_t>{});
  EXPECT_EQ(facts.unknownPages, (std::vector<std::int64_t>{1, 2, 3}));
  // With time again, the same document is checked whole.
  CheckPageColours(*doc, 3, facts);
  EXPECT_EQ(facts.colourPages, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(facts.unknownPages, std::vector<std::int64_t>{});
}

#ifndef QUORVEL_SANITIZE  // the sanitizers' allocator keeps its own books
// A page whose content only ever adds to one path (one mebibyte of "l" operators, read
// 256 times over): past the memory the check may hold, it stops and the page is unknown.
// Read to its end, the path would hold 700 MB and the page, never painted, be grey.
TEST(ColourCheckBudget, AGrowingPathStopsAtTheMemoryAllowance) {
  if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  std::string lines = "0 0 m\n";
  while (lines.size() < (1u << 20)) lines += "1 1 l\n";
  std::string contents = "[";
  for (int i = 0; i < 256; ++i) contents += "4 0 R ";
  auto doc = Open(
      PdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents + "] >>",
             Stream("", lines)}));
  ASSERT_TRUE(doc->isOk());
  PageFacts facts;
  SetCheckMemory(32u << 20);
  CheckPageColours(*doc, 1, facts);
  SetCheckMemory(0);
  EXPECT_EQ(facts.colourPages, std::vector<std::int64_t>{});
  EXPECT_EQ(facts.unknownPages, std::vector<std::int64_t>{1});
}
#endif

// Every damaged, forged and fuzzed file the count is tested on, counted with sizes and
// colour in this process (so the sanitizers see it): each check ends, and its lists are
// pages of the page tree the count reports, in order. A forged /Count that the
// cross-reference table seems to bear out once had millions of unknown pages listed.
TEST(ColourCheckFixtures, HostileAndFuzzedFilesListOnlyTheirPages) {
  if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  std::vector<std::filesystem::path> files;
  for (const char* folder : {QUORVEL_FIXTURES, QUORVEL_FUZZ_REGRESS}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  }
  ASSERT_GT(files.size(), 20u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PageFacts facts;
    const engines::DocumentCount count =
        engines::CountOpenDocument(fd, kFactSizes | kFactColour, facts);
    ::close(fd);
    if (count.kind != engines::DocumentCount::Kind::kCounted) continue;
    EXPECT_TRUE(facts.colourRead);
    EXPECT_EQ(facts.colourPages.size(), facts.colourAreaHundredths.size());
    for (const auto* list : {&facts.colourPages, &facts.unknownPages}) {
      EXPECT_TRUE(std::is_sorted(list->begin(), list->end()));
      EXPECT_LE(list->size(), static_cast<std::size_t>(count.pages));
      for (std::int64_t page : *list) {
        EXPECT_GE(page, 1);
        EXPECT_LE(page, count.pages);
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::colour
