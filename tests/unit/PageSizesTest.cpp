// SPDX-License-Identifier: GPL-3.0-or-later
// Every page's size as the worker reads it with sizes on: small page trees made here,
// each written as a classic file and as one whose page objects sit in an object stream
// found through a cross-reference stream. The fast engine's walk answers the plainly
// written trees and must then equal poppler's reading exactly; the rest it hands over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "worker/engines/DocumentCounter.h"
#include "worker/engines/PopplerCount.h"

namespace quorvel {
static void PrintTo(const SizeRun& run, std::ostream* out) {
  out->precision(17);
  *out << "{" << run.widthPt << " x " << run.heightPt << " rot " << run.rotation << " pages "
       << run.first << "-" << run.last << "}";
}
}  // namespace quorvel

namespace quorvel::engines {
namespace {

using Kind = DocumentCount::Kind;

// A PDF file of `objects` (object i + 1 is objects[i]; object 1 is the catalog). With
// `compressed`, every object but the catalog goes in one object stream (stored without
// a filter) and the cross-reference is a stream.
std::string MakePdf(const std::vector<std::string>& objects, bool compressed) {
  std::string out = "%PDF-1.7\n";
  const int n = static_cast<int>(objects.size());
  std::vector<long> offsets(static_cast<size_t>(n) + 3, 0);
  const auto put = [&](int num, const std::string& body) {
    offsets[static_cast<size_t>(num)] = static_cast<long>(out.size());
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  put(1, objects[0]);
  if (!compressed) {
    for (int i = 2; i <= n; ++i) put(i, objects[static_cast<size_t>(i) - 1]);
    const long xref = static_cast<long>(out.size());
    out += "xref\n0 " + std::to_string(n + 1) + "\n0000000000 65535 f \n";
    for (int i = 1; i <= n; ++i) {
      char entry[32];
      std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", offsets[static_cast<size_t>(i)]);
      out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(n + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }
  const int stream = n + 1, xrefNum = n + 2;
  std::string header, body;
  for (int i = 2; i <= n; ++i) {
    header += std::to_string(i) + " " + std::to_string(body.size()) + " ";
    body += objects[static_cast<size_t>(i) - 1] + "\n";
  }
  const std::string data = header + body;
  put(stream, "<< /Type /ObjStm /N " + std::to_string(n - 1) + " /First " +
                  std::to_string(header.size()) + " /Length " + std::to_string(data.size()) +
                  " >>\nstream\n" + data + "\nendstream");
  // Entries of 1 + 4 + 2 bytes: type, offset or stream, generation or index.
  std::string entries;
  const auto entry = [&entries](int type, long field2, int field3) {
    entries += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8)
      entries += static_cast<char>((field2 >> shift) & 0xFF);
    entries += static_cast<char>((field3 >> 8) & 0xFF);
    entries += static_cast<char>(field3 & 0xFF);
  };
  entry(0, 0, 0xFFFF);
  entry(1, offsets[1], 0);
  for (int i = 2; i <= n; ++i) entry(2, stream, i - 2);
  entry(1, offsets[static_cast<size_t>(stream)], 0);
  const long xref = static_cast<long>(out.size());
  entry(1, xref, 0);
  out += std::to_string(xrefNum) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefNum + 1) +
         " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(entries.size()) + " >>\nstream\n" +
         entries + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

struct SizesCase {
  const char* name;
  std::vector<std::string> objects;  // object 1 is the catalog
  Kind kind;
  long pages;
  std::vector<SizeRun> runs;
  std::int64_t statedCount;  // -1: the root's /Count agreed
  bool walked;               // the fast engine answers; else poppler does
  friend void PrintTo(const SizesCase& c, std::ostream* out) { *out << c.name; }
};

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPage = "<< /Type /Page /Parent 2 0 R >>";

std::string PageWith(const std::string& entries) {
  return "<< /Type /Page /Parent 2 0 R " + entries + " >>";
}
std::string RootOf(const std::string& kids, int count, const std::string& entries = "") {
  return "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " " + entries +
         " >>";
}

const SizesCase kSizesCases[] = {
    {"InheritedAtSeveralLevels",
     {kCatalog, RootOf("3 0 R 4 0 R", 3, "/MediaBox [0 0 595.28 841.89] /Rotate 90"),
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /CropBox [10 10 300 400] >>",
      kPage, "<< /Type /Page /Parent 3 0 R >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Rotate 0 >>"},
     Kind::kCounted,
     3,
     // Page 2 sets its own media box and no crop box: as poppler shows it, a crop box
     // inherited from above does not reach past a media box set below it.
     {{290, 390, 90, 1, 1}, {200, 200, 0, 2, 2}, {595.28, 841.89, 90, 3, 3}},
     -1,
     true},
    {"NoBoxAnywhereIsLetter",
     {kCatalog, RootOf("3 0 R", 1), kPage},
     Kind::kCounted,
     1,
     {{612, 792, 0, 1, 1}},
     -1,
     false},
    {"CropBoxLargerThanMediaBox",
     {kCatalog, RootOf("3 0 R", 1), PageWith("/MediaBox [0 0 612 792] /CropBox [-50 -50 700 900]")},
     Kind::kCounted,
     1,
     {{612, 792, 0, 1, 1}},
     -1,
     true},
    {"ReversedAndNegativeRectangles",
     {kCatalog, RootOf("3 0 R 4 0 R", 2), PageWith("/MediaBox [612 792 0 0]"),
      PageWith("/MediaBox [-100 200 100 -200]")},
     Kind::kCounted,
     2,
     {{612, 792, 0, 1, 1}, {200, 400, 0, 2, 2}},
     -1,
     true},
    {"Rotations",
     {kCatalog, RootOf("3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", 6, "/MediaBox [0 0 100 200]"),
      PageWith("/Rotate 90"), PageWith("/Rotate 180"), PageWith("/Rotate 270"),
      PageWith("/Rotate -90"), PageWith("/Rotate 450"), PageWith("/Rotate 45")},
     Kind::kCounted,
     6,
     {{100, 200, 90, 1, 1},
      {100, 200, 180, 2, 2},
      {100, 200, 270, 3, 4},
      {100, 200, 90, 5, 5},
      {100, 200, 0, 6, 6}},
     -1,
     false},
    {"SamePagesShareOneRun",
     {kCatalog, RootOf("3 0 R 4 0 R 5 0 R", 3, "/MediaBox [0 0 595 842]"), kPage, kPage, kPage},
     Kind::kCounted,
     3,
     {{595, 842, 0, 1, 3}},
     -1,
     true},
    {"PageListedTwiceCountsTwice",
     {kCatalog, RootOf("3 0 R 3 0 R", 2, "/MediaBox [0 0 595 842]"), kPage},
     Kind::kCounted,
     2,
     {{595, 842, 0, 1, 2}},
     -1,
     true},
    // Sizes never change the count: the root's /Count stands where it can be right (the
    // file holds that many objects), and the sizes are of that many pages or of none.
    {"CycleKeepsThePlainCount",
     {kCatalog, RootOf("3 0 R", 2, "/MediaBox [0 0 595 842]"),
      "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 4 0 R] /Count 2 >>", kPage},
     Kind::kCounted,
     2,
     {},
     -1,
     false},
    {"CountAboveTheLeavesLeavesSizesUnknown",
     {kCatalog, RootOf("3 0 R 4 0 R 5 0 R", 5, "/MediaBox [0 0 595 842]"), kPage, kPage, kPage},
     Kind::kCounted,
     5,
     {},
     -1,
     false},
    {"CountBelowTheLeavesTakesTheFirstPages",
     {kCatalog, RootOf("3 0 R 4 0 R 5 0 R", 1, "/MediaBox [0 0 595 842]"), kPage, kPage, kPage},
     Kind::kCounted,
     1,
     {{595, 842, 0, 1, 1}},
     -1,
     false},
    // A page measured in units other than 1/72 inch (PDF 1.6) is that much larger; a
    // whole unit is read by the walk, a fraction by poppler.
    {"WholeUserUnit",
     {kCatalog, RootOf("3 0 R", 1, "/MediaBox [0 0 300 400]"), PageWith("/UserUnit 3")},
     Kind::kCounted,
     1,
     {{900, 1200, 0, 1, 1}},
     -1,
     true},
    {"FractionalUserUnit",
     {kCatalog, RootOf("3 0 R 4 0 R", 2, "/MediaBox [0 0 300 400] /UserUnit 9"),
      PageWith("/UserUnit 2.5 /Rotate 90"), kPage},
     Kind::kCounted,
     2,
     {{750, 1000, 90, 1, 1}, {300, 400, 0, 2, 2}},
     -1,
     false},
    // Sizes no paper has, or cannot say, are unknown; the count stands.
    {"UserUnitNotANumberIsUnknown",
     {kCatalog, RootOf("3 0 R", 1, "/MediaBox [0 0 300 400]"), PageWith("/UserUnit /Large")},
     Kind::kCounted,
     1,
     {},
     -1,
     false},
    {"PagePastAnyPaperIsUnknown",
     {kCatalog, RootOf("3 0 R 4 0 R", 2, "/MediaBox [0 0 595 842]"), kPage,
      PageWith("/MediaBox [0 0 2000000 842]")},
     Kind::kCounted,
     2,
     {},
     -1,
     false},
    {"FractionsReadDigitByDigit",
     {kCatalog, RootOf("3 0 R", 1), PageWith("/MediaBox [0.1 -.7 595.276 841.8898] /Rotate -450")},
     Kind::kCounted,
     1,
     {{595.176, 842.5898, 270, 1, 1}},
     -1,
     true},
    {"CropBoxOutsideMediaBoxHandedOver",
     {kCatalog, RootOf("3 0 R", 1), PageWith("/MediaBox [0 0 100 100] /CropBox [200 200 300 300]")},
     Kind::kCounted,
     1,
     {{0, 0, 0, 1, 1}},
     -1,
     false},
    {"AllZeroCropBoxHandedOver",
     {kCatalog, RootOf("3 0 R", 1), PageWith("/MediaBox [0 0 100 200] /CropBox [0 0 0 0]")},
     Kind::kCounted,
     1,
     {{100, 200, 0, 1, 1}},
     -1,
     false},
    {"IndirectMediaBoxHandedOver",
     {kCatalog, RootOf("3 0 R", 1), PageWith("/MediaBox 4 0 R"), "[0 0 300 400]"},
     Kind::kCounted,
     1,
     {{300, 400, 0, 1, 1}},
     -1,
     false},
    {"BoxOfThreeNumbersHandedOver",
     {kCatalog, RootOf("3 0 R", 1, "/MediaBox [0 0 300 400]"), PageWith("/CropBox [0 0 200]")},
     Kind::kCounted,
     1,
     {{300, 400, 0, 1, 1}},
     -1,
     false},
    {"NodeWithoutTypeHandedOver",
     {kCatalog, RootOf("3 0 R", 1, "/MediaBox [0 0 300 400]"),
      "<< /Parent 2 0 R /Kids [4 0 R] /Count 1 >>", kPage},
     Kind::kCounted,
     1,
     {{300, 400, 0, 1, 1}},
     -1,
     false},
    {"CropBoxAboveTheMediaBox",
     {kCatalog, RootOf("3 0 R 4 0 R", 2, "/CropBox [10 35 594 830]"),
      PageWith("/MediaBox [0 0 595 842]"), PageWith("/MediaBox [0 0 500 500]")},
     Kind::kCounted,
     2,
     {{584, 795, 0, 1, 1}, {500, 500, 0, 2, 2}},
     -1,
     true},
    {"CropBoxWiderThanTheDefaultMediaBox",
     {kCatalog, RootOf("3 0 R", 1, "/CropBox [0 0 700 900]"),
      PageWith("/MediaBox [0 0 1000 1000]")},
     Kind::kCounted,
     1,
     {{700, 900, 0, 1, 1}},
     -1,
     true},
    {"CropBoxMeetsOnlyThePagesMediaBox",
     {kCatalog, RootOf("3 0 R", 1, "/MediaBox [0 0 100 100] /CropBox [50 50 200 200]"),
      PageWith("/MediaBox [0 0 300 300]")},
     Kind::kCounted,
     1,
     {{150, 150, 0, 1, 1}},
     -1,
     true},
    {"PagesSpreadOverNodesShareRuns",
     {kCatalog, RootOf("3 0 R 4 0 R", 4, "/MediaBox [0 0 595 842]"),
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>", kPage,
      PageWith("/Rotate 90")},
     Kind::kCounted,
     4,
     {{595, 842, 0, 1, 3}, {595, 842, 90, 4, 4}},
     -1,
     true},
};

class PageSizesTest : public ::testing::TestWithParam<std::tuple<SizesCase, bool>> {};

TEST_P(PageSizesTest, ReadsEveryPageAsAViewerSeesIt) {
  const auto& [c, compressed] = GetParam();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("quorvel-sizes-" + std::to_string(::getpid()) + "-" + c.name + ".pdf");
  {
    std::ofstream out(file, std::ios::binary);
    out << MakePdf(c.objects, compressed);
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << file;
  PageFacts facts;
  const DocumentCount count = CountOpenDocument(fd, kFactSizes, facts);
  PageFacts popplerFacts;
  const DocumentCount poppler = CountWithPopplerFacts(fd, kFactSizes, popplerFacts);
  ::close(fd);
  std::filesystem::remove(file);
  EXPECT_EQ(count.kind, c.kind) << c.name;
  EXPECT_EQ(count.answeredByFastEngine, c.walked) << c.name;
  // Whichever reads them, the sizes are poppler's to the last bit.
  EXPECT_EQ(count.kind, poppler.kind) << c.name;
  EXPECT_EQ(count.pages, poppler.pages) << c.name;
  EXPECT_EQ(facts, popplerFacts) << c.name << ": " << ::testing::PrintToString(facts.sizes)
                                 << " poppler " << ::testing::PrintToString(popplerFacts.sizes);
  if (c.kind != Kind::kCounted) return;
  EXPECT_EQ(count.pages, c.pages) << c.name;
  EXPECT_EQ(facts.sizesRead, !c.runs.empty()) << c.name;
  // poppler's reader of real numbers may land a unit in the last place away from the
  // nearest double; a run is the same run within far less than a thousandth of a point.
  ASSERT_EQ(facts.sizes.size(), c.runs.size())
      << c.name << ": " << ::testing::PrintToString(facts.sizes);
  for (size_t i = 0; i < c.runs.size(); ++i) {
    const SizeRun& got = facts.sizes[i];
    const SizeRun& want = c.runs[i];
    EXPECT_NEAR(got.widthPt, want.widthPt, 1e-9) << c.name << " run " << i;
    EXPECT_NEAR(got.heightPt, want.heightPt, 1e-9) << c.name << " run " << i;
    EXPECT_EQ((SizeRun{0, 0, got.rotation, got.first, got.last}),
              (SizeRun{0, 0, want.rotation, want.first, want.last}))
        << c.name << " run " << i;
  }
  EXPECT_EQ(facts.statedCount, c.statedCount) << c.name;
  EXPECT_FALSE(facts.colourRead) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Trees, PageSizesTest,
                         ::testing::Combine(::testing::ValuesIn(kSizesCases), ::testing::Bool()),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) +
                                  (std::get<1>(param_info.param) ? "_ObjectStream" : "_Classic");
                         });

}  // namespace
}  // namespace quorvel::engines

namespace quorvel::engines {
namespace {

// A file of both kinds of cross-reference: a classic table for the catalog and the tree's
// root, and a stream (named by the trailer's /XRefStm) for the pages in an object stream.
std::string MakeHybridPdf() {
  std::string out = "%PDF-1.5\n";
  long offsets[7] = {};
  const auto put = [&](int num, const std::string& body) {
    offsets[num] = static_cast<long>(out.size());
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  put(1, "<< /Type /Catalog /Pages 2 0 R >>");
  put(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 400 500] >>");
  const std::string first = "<< /Type /Page /Parent 2 0 R >>\n";
  const std::string header = "3 0 4 " + std::to_string(first.size()) + " ";
  const std::string data = header + first + "<< /Type /Page /Parent 2 0 R /Rotate 90 >>\n";
  put(5, "<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Length " +
             std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  const std::string entries{'\2', '\0', '\0', '\0', '\5', '\0', '\0',
                            '\2', '\0', '\0', '\0', '\5', '\0', '\1'};
  put(6, "<< /Type /XRef /Size 7 /Index [3 2] /W [1 4 2] /Length " +
             std::to_string(entries.size()) + " >>\nstream\n" + entries + "\nendstream");
  const long xref = static_cast<long>(out.size());
  out += "xref\n0 3\n0000000000 65535 f \n";
  char entry[32];
  for (int num : {1, 2}) {
    std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", offsets[num]);
    out += entry;
  }
  out += "5 2\n";
  for (int num : {5, 6}) {
    std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", offsets[num]);
    out += entry;
  }
  out += "trailer\n<< /Size 7 /Root 1 0 R /XRefStm " + std::to_string(offsets[6]) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

TEST(PageSizesHybridTest, PagesFoundThroughTheStreamOfAHybridFile) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("quorvel-sizes-" + std::to_string(::getpid()) + "-hybrid.pdf");
  {
    std::ofstream out(file, std::ios::binary);
    out << MakeHybridPdf();
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << file;
  PageFacts facts;
  const DocumentCount count = CountOpenDocument(fd, kFactSizes, facts);
  PageFacts popplerFacts;
  const DocumentCount poppler = CountWithPopplerFacts(fd, kFactSizes, popplerFacts);
  ::close(fd);
  std::filesystem::remove(file);
  EXPECT_EQ(count.kind, Kind::kCounted);
  EXPECT_EQ(count.pages, 2);
  EXPECT_TRUE(count.answeredByFastEngine);
  EXPECT_EQ(poppler.pages, 2);
  const std::vector<SizeRun> want = {{400, 500, 0, 1, 1}, {400, 500, 90, 2, 2}};
  EXPECT_EQ(facts.sizes, want) << ::testing::PrintToString(facts.sizes);
  EXPECT_EQ(facts, popplerFacts) << ::testing::PrintToString(facts.sizes) << " poppler "
                                 << ::testing::PrintToString(popplerFacts.sizes);
}

}  // namespace
}  // namespace quorvel::engines

namespace quorvel::engines {
namespace {

// A linearized file: the linearization dictionary (object 6) and a first-page table for
// objects 1 and 6, then the catalog, a tree of three pages, the main table for 0-5 at
// the end (named by the first trailer's /Prev) and, with `decoy`, a second table whose
// entry for object 3 points to another page 3 of 100 x 100. /T names the first entry of
// the table `mainAt` picks ("main" or "decoy"); `spoilEntry` breaks its entry for that
// object number; /T is `tShift` bytes off the first entry.
std::string MakeLinearizedPdf(bool decoy, const std::string& mainAt, int spoilEntry, int tShift) {
  const auto fixed = [](long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%010ld", value);
    return std::string(text);
  };
  const auto entry = [](long offset) {
    char text[32];
    std::snprintf(text, sizeof text, "%010ld 00000 n \n", offset);
    return std::string(text);
  };
  std::string out;
  long length = 0, mainEntries = 0, decoyEntries = 0, prev = 0;
  for (int pass = 0; pass < 2; ++pass) {
    out = "%PDF-1.5\n";
    const long linAt = static_cast<long>(out.size());
    out += "6 0 obj\n<< /Linearized 1 /L " + fixed(length) + " /T " +
           fixed((mainAt == "decoy" ? decoyEntries : mainEntries) + tShift) +
           " /H [0 0] /O 3 /E 0 /N 3 >>\nendobj\n";
    const long firstXref = static_cast<long>(out.size());
    // The catalog's offset is known once this section's length is: its entries are fixed.
    const std::string trailer = "trailer\n<< /Size 7 /Root 1 0 R /Prev " + fixed(prev) + " >>\n";
    const long catalogAt =
        firstXref + static_cast<long>(std::string("xref\n1 1\n").size() + 20 +
                                      std::string("6 1\n").size() + 20 + trailer.size());
    out += "xref\n1 1\n" + entry(catalogAt) + "6 1\n" + entry(linAt) + trailer;
    long offsets[6] = {};
    const auto put = [&](int num, const std::string& body) {
      offsets[num] = static_cast<long>(out.size());
      out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    };
    put(1, "<< /Type /Catalog /Pages 2 0 R >>");
    put(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 595 842] >>");
    put(3, "<< /Type /Page /Parent 2 0 R >>");
    put(4, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>");
    put(5, "<< /Type /Page /Parent 2 0 R >>");
    const long otherPage = static_cast<long>(out.size());
    out += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>\nendobj\n";
    const auto table = [&](bool other, long& entriesAt, bool spoil) {
      const long at = static_cast<long>(out.size());
      out += "xref\n0 6\n";
      entriesAt = static_cast<long>(out.size());
      out += "0000000000 65535 f \n";
      for (int num = 1; num <= 5; ++num) {
        std::string e = entry(num == 3 && other ? otherPage : offsets[num]);
        if (spoil && num == spoilEntry) e = "garbage garbage ga\n\n";
        out += e;
      }
      out += "trailer\n<< /Size 6 >>\n";
      return at;
    };
    prev = table(false, mainEntries, mainAt == "main");
    if (decoy) table(true, decoyEntries, mainAt == "decoy");
    out += "startxref\n" + std::to_string(firstXref) + "\n%%EOF\n";
    length = static_cast<long>(out.size());
  }
  return out;
}

struct LinearizedCase {
  const char* name;
  bool decoy;
  const char* mainAt;
  int spoilEntry;
  int tShift;
  bool walked;                // the fast engine answers with sizes
  bool counted;               // the fast engine answers without sizes
  std::vector<SizeRun> runs;  // when walked
  friend void PrintTo(const LinearizedCase& c, std::ostream* out) { *out << c.name; }
};

const LinearizedCase kLinearizedCases[] = {
    {"MainTableAtT",
     false,
     "main",
     -1,
     0,
     true,
     true,
     {{595, 842, 0, 1, 1}, {595, 842, 90, 2, 2}, {595, 842, 0, 3, 3}}},
    // /Prev names the main table, /T another: the entries are the ones at /T, as poppler
    // reads them.
    {"TAndPrevDisagree",
     true,
     "decoy",
     -1,
     0,
     true,
     true,
     {{100, 100, 0, 1, 1}, {595, 842, 90, 2, 2}, {595, 842, 0, 3, 3}}},
    {"TAndPrevAgreeWithADecoyAfter",
     true,
     "main",
     -1,
     0,
     true,
     true,
     {{595, 842, 0, 1, 1}, {595, 842, 90, 2, 2}, {595, 842, 0, 3, 3}}},
    // /T on the line end before the first entry, as many writers put it: each 20 bytes
    // read from there still hold one entry's three tokens.
    {"TOneByteEarly",
     false,
     "main",
     -1,
     -1,
     true,
     true,
     {{595, 842, 0, 1, 1}, {595, 842, 90, 2, 2}, {595, 842, 0, 3, 3}}},
    // Three bytes early each 20 bytes start with the "n" of the entry before.
    {"TThreeBytesEarly", false, "main", -1, -3, false, false, {}},
    // An entry at /T the full parser cannot read makes it rebuild the table when the
    // object is fetched; counting the objects the file holds, it only skips the entry.
    {"PageEntryAtTSpoilt", false, "main", 4, 0, false, true, {}},
    {"RootEntryAtTSpoilt", false, "main", 2, 0, false, false, {}},
};

class LinearizedSizesTest : public ::testing::TestWithParam<LinearizedCase> {};

TEST_P(LinearizedSizesTest, LaterEntriesAreReadAtTheHintsOffset) {
  const LinearizedCase& c = GetParam();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("quorvel-sizes-" + std::to_string(::getpid()) + "-" + c.name + ".pdf");
  {
    std::ofstream out(file, std::ios::binary);
    out << MakeLinearizedPdf(c.decoy, c.mainAt, c.spoilEntry, c.tShift);
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << file;
  PageFacts facts;
  const DocumentCount count = CountOpenDocument(fd, kFactSizes, facts);
  PageFacts popplerFacts;
  const DocumentCount poppler = CountWithPopplerFacts(fd, kFactSizes, popplerFacts);
  // The count without sizes, by the fast engine where it answers, agrees too.
  const DocumentCount plain = CountOpenDocument(fd);
  const DocumentCount popplerPlain = CountWithPoppler(fd);
  ::close(fd);
  std::filesystem::remove(file);
  EXPECT_EQ(count.answeredByFastEngine, c.walked) << c.name;
  EXPECT_EQ(plain.answeredByFastEngine, c.counted) << c.name;
  EXPECT_EQ(count.kind, poppler.kind) << c.name;
  EXPECT_EQ(count.pages, poppler.pages) << c.name;
  EXPECT_EQ(plain.kind, popplerPlain.kind) << c.name;
  EXPECT_EQ(plain.pages, popplerPlain.pages) << c.name;
  EXPECT_EQ(facts, popplerFacts) << c.name << ": " << ::testing::PrintToString(facts.sizes)
                                 << " poppler " << ::testing::PrintToString(popplerFacts.sizes);
  if (c.walked) {
    EXPECT_EQ(count.pages, 3) << c.name;
    EXPECT_EQ(facts.sizes, c.runs) << c.name << ": " << ::testing::PrintToString(facts.sizes);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LinearizedSizesTest, ::testing::ValuesIn(kLinearizedCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quorvel::engines
