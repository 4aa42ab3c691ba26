// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "summary/PriceList.h"
#include "summary/SummaryJson.h"
#include "summary/SummaryModel.h"
#include "summary/SummaryTables.h"
#include "summary/XlsxExport.h"
#include "TestSupport.h"
#include "WriteFaults.h"

namespace quorvel {
namespace {

// Tests the way from a file table to its summary, and from there to prices, copied text, JSON and
// a workbook. AddRow and Facts build the table, Summarise turns it into folder, status, size and
// colour subtotals, and ExpectSubtotalsAddUp checks that the folder figures agree. ParsePriceList
// supplies the prices that EstimatePrice applies to a summary; prices are whole ten-thousandths
// and amounts are whole smallest currency units. Rules with many inputs stand in case tables run
// by parameterised tests. Page sizes are in points of 1/72 inch: 210 / 25.4 * 72 = 595.2756.
constexpr double kA4W = 595.2756;  // 210 mm
constexpr double kA4H = 841.8898;  // 297 mm
constexpr double kLetterW = 612;
constexpr double kLetterH = 792;

// Appends one file at the end of the table, so rows keep the order of the calls. Without facts the
// row carries a page count and a status but no sizes or colour, which the summary must report as
// not read and not checked.
int AddRow(FileTable& table, const std::string& path, long pages, const std::string& status,
           std::shared_ptr<const PageFacts> facts = nullptr, bool use = true) {
  RowCells cells;
  cells[kColumnUse] = std::string(use ? kUseYes : kUseNo);
  cells[kColumnFilename] = path;
  cells[kColumnFileSize] = "100";
  cells[kColumnStatus] = status;
  cells[kColumnPages] = std::to_string(pages);
  const int row = table.InsertRow(table.RowCount(), cells);
  // Facts are attached by row index, so the row has to be inserted first.
  if (facts) table.SetFacts(row, std::move(facts));
  return row;
}

// Builds page facts that count as read for both size and colour. The lists colour and areas run in
// parallel: areas[i] is the coloured share of page colour[i] in hundredths of a percent, so 300
// means 3%. An empty colour list therefore means checked and found black and white, which differs
// from having no facts at all.
std::shared_ptr<PageFacts> Facts(std::vector<SizeRun> sizes, std::vector<std::int64_t> colour,
                                 std::vector<std::uint16_t> areas,
                                 std::vector<std::int64_t> unknown = {}) {
  auto facts = std::make_shared<PageFacts>();
  facts->sizesRead = true;
  facts->sizes = std::move(sizes);
  facts->colourRead = true;
  facts->colourPages = std::move(colour);
  facts->colourAreaHundredths = std::move(areas);
  facts->unknownPages = std::move(unknown);
  return facts;
}

// Checks the folder tree of a summary: folder 0 is the root and carries the grand total, and
// children are held as indexes into the same vector. The ASSERT leaves this helper, not the
// calling test, but it keeps folders[0] from being read when there are no folders.
void ExpectSubtotalsAddUp(const Summary& summary) {
  ASSERT_FALSE(summary.folders.empty());
  EXPECT_EQ(summary.folders[0].total, summary.total);
  for (size_t i = 0; i < summary.folders.size(); ++i) {
    const FolderSummary& folder = summary.folders[i];
    // Starts from the files directly in the folder and adds the children's totals, not their own
    // tallies, since those totals already include deeper levels.
    Tally sum = folder.own;
    for (const int child : folder.children) {
      EXPECT_EQ(summary.folders[static_cast<size_t>(child)].parent, static_cast<int>(i));
      EXPECT_LT(static_cast<size_t>(child), summary.folders.size());
      sum.Add(summary.folders[static_cast<size_t>(child)].total);
    }
    EXPECT_EQ(sum, folder.total) << folder.path;
    const Tally& t = folder.total;
    // A page is in exactly one of three colour states, so the three counts must add up to the
    // pages.
    EXPECT_EQ(t.colourPages + t.bwPages + t.uncheckedPages, t.pages) << folder.path;
  }
}

TEST(SummaryModel, CountsAloneGiveFoldersAndStatusFromTheTopCommonFolder) {
  FileTable table;
  // Three files in use give 3 + 4 + 0 = 7 pages. The corrupt file still counts as a file, while
  // d.pdf is out of use and its 9 pages must not appear anywhere.
  AddRow(table, "/data/box1/a.pdf", 3, "Done");
  AddRow(table, "/data/box1/sub/b.pdf", 4, "Done");
  AddRow(table, "/data/box2/c.pdf", 0, "Corrupt");
  AddRow(table, "/data/box2/d.pdf", 9, "Done", nullptr, /*use=*/false);
  const Summary summary = Summarise(table);
  EXPECT_EQ(summary.total.files, 3);
  EXPECT_EQ(summary.total.pages, 7);
  EXPECT_EQ(summary.total.uncheckedPages, 7);
  EXPECT_FALSE(summary.anySizes);
  EXPECT_FALSE(summary.anyColour);
  // Folders come parent first, with a sub folder directly after its parent: /data, box1, box1/sub,
  // box2. The root is the deepest folder common to the files, and depth is counted from it, so
  // box1/sub has depth 2.
  ASSERT_EQ(summary.folders.size(), 4u);
  EXPECT_EQ(summary.folders[0].path, "/data");
  EXPECT_EQ(summary.folders[1].path, "/data/box1");
  EXPECT_EQ(summary.folders[1].total.pages, 7);
  EXPECT_EQ(summary.folders[2].path, "/data/box1/sub");
  EXPECT_EQ(summary.folders[2].depth, 2);
  EXPECT_EQ(summary.folders[3].path, "/data/box2");
  EXPECT_EQ(summary.folders[3].total.files, 1);
  ASSERT_EQ(summary.byStatus.size(), 2u);
  EXPECT_EQ(summary.byStatus[0].status, "Done");
  EXPECT_EQ(summary.byStatus[0].files, 2);
  EXPECT_EQ(summary.byStatus[1].status, "Corrupt");
  // With no facts, the pages fall into a single size line marked as not read instead of being
  // dropped, so the size table still adds up to the total.
  ASSERT_EQ(summary.bySize.size(), 1u);
  EXPECT_EQ(summary.bySize[0].sizeIndex, kSizeNotRead);
  EXPECT_EQ(summary.bySize[0].pages, 7);
  ExpectSubtotalsAddUp(summary);
}

TEST(SummaryModel, FactsGiveSizesOrientationTiersAndA4Equivalents) {
  FileTable table;
  // Pages 1-2 A4 portrait, 3 A4 turned to landscape, 4-5 Letter; pages 2 (3%), 3 (10%)
  // and 5 (50%) in colour, page 4 undecided.
  AddRow(table, "/x/a.pdf", 5, "Done",
         Facts({{kA4W, kA4H, 0, 1, 2}, {kA4W, kA4H, 90, 3, 3}, {kLetterW, kLetterH, 0, 4, 5}},
               {2, 3, 5}, {300, 1000, 5000}, {4}));
  const Summary summary = Summarise(table);
  EXPECT_TRUE(summary.anySizes);
  EXPECT_EQ(summary.total.colourPages, 3);
  EXPECT_EQ(summary.total.bwPages, 1);
  EXPECT_EQ(summary.total.uncheckedPages, 1);
  // Page 1 is black and white, 3% falls in the tier up to 5, 10% in the tier up to 20, 50% above
  // 20, and the undecided page 4 is unchecked.
  EXPECT_EQ(summary.byTier[kTierBlackAndWhite], 1);
  EXPECT_EQ(summary.byTier[kTierUpTo5], 1);
  EXPECT_EQ(summary.byTier[kTierUpTo20], 1);
  EXPECT_EQ(summary.byTier[kTierAbove20], 1);
  EXPECT_EQ(summary.byTier[kTierUnchecked], 1);
  // 3 A4 + 2 Letter (0.9672 A4 each): 4.93.
  EXPECT_EQ(FormatHundredths(summary.total.a4Hundredths), "4.93");
  // Size lines are split by orientation as well as by name. Page 3 has the same width and height
  // as pages 1 and 2, but its rotation of 90 moves it to a landscape line of its own.
  ASSERT_EQ(summary.bySize.size(), 3u);
  EXPECT_EQ(summary.bySize[0].name, "A4");
  EXPECT_EQ(summary.bySize[0].orientation, Orientation::kPortrait);
  EXPECT_EQ(summary.bySize[0].pages, 2);
  EXPECT_EQ(summary.bySize[0].colourPages, 1);
  EXPECT_EQ(summary.bySize[1].name, "A4");
  EXPECT_EQ(summary.bySize[1].orientation, Orientation::kLandscape);
  EXPECT_EQ(summary.bySize[1].colourPages, 1);
  EXPECT_EQ(summary.bySize[2].name, "Letter");
  EXPECT_EQ(summary.bySize[2].uncheckedPages, 1);
  EXPECT_EQ(summary.bySize[2].colourPages, 1);
}

// Every folder is the sum of its own files and its sub folders, on a generated tree.
TEST(SummaryModel, SubtotalsAddUpOnAGeneratedTree) {
  // The fixed seed makes the tree the same on each run, so a failure can be repeated. The standard
  // defines the output of mt19937, and plain % is used to draw from it because the library
  // distributions may differ between implementations.
  std::mt19937 random(21);
  FileTable table;
  for (int i = 0; i < 3000; ++i) {
    std::string path = "/archive";
    // Zero to four levels with four names each: many files share folders, and some lie directly in
    // /archive, which makes it the common root checked below.
    const int depth = static_cast<int>(random() % 5);
    for (int level = 0; level < depth; ++level) {
      path += "/d" + std::to_string(random() % 4);
    }
    path += "/f" + std::to_string(i) + ".pdf";
    const long pages = static_cast<long>(random() % 40);
    std::shared_ptr<PageFacts> facts;
    // Roughly half of the files with pages get facts, so checked and unchecked pages meet in the
    // same folders. Files of 0 pages get none, as the size run 1 to pages would be empty.
    if (random() % 2 == 0 && pages > 0) {
      std::vector<std::int64_t> colour;
      std::vector<std::uint16_t> areas;
      for (std::int64_t page = 1; page <= pages; ++page) {
        if (random() % 3 == 0) {
          colour.push_back(page);
          // The range is 0 to 10000 hundredths of a percent, both ends included, so shares from
          // nothing to a full page reach the tiers.
          areas.push_back(static_cast<std::uint16_t>(random() % 10001));
        }
      }
      facts = Facts({{kA4W, kA4H, 0, 1, pages}}, colour, areas);
    }
    AddRow(table, path, pages, random() % 7 == 0 ? "Corrupt" : "Done", facts);
  }
  const Summary summary = Summarise(table);
  ExpectSubtotalsAddUp(summary);
  EXPECT_EQ(summary.folders[0].path, "/archive");
  // Status, size and tier each divide the same pages in a different way. Comparing the three sums
  // with the total shows a page that was lost or counted twice in one of them.
  std::int64_t statusPages = 0;
  for (const StatusSummary& line : summary.byStatus) statusPages += line.pages;
  EXPECT_EQ(statusPages, summary.total.pages);
  std::int64_t sizePages = 0;
  for (const SizeSummary& line : summary.bySize) sizePages += line.pages;
  EXPECT_EQ(sizePages, summary.total.pages);
  std::int64_t tierPages = 0;
  for (const std::int64_t pages : summary.byTier) tierPages += pages;
  EXPECT_EQ(tierPages, summary.total.pages);
}

TEST(SummaryModel, RelativeNamesAndTheRootAreFolders) {
  FileTable table;
  AddRow(table, "a.pdf", 1, "Done");
  AddRow(table, "docs/b.pdf", 2, "Done");
  const Summary summary = Summarise(table);
  ASSERT_EQ(summary.folders.size(), 2u);
  // The folder of a bare name is the empty string in FolderOf but is shown as "." in the summary,
  // so that the root line has a visible name.
  EXPECT_EQ(summary.folders[0].path, ".");
  EXPECT_EQ(summary.folders[0].own.pages, 1);
  EXPECT_EQ(summary.folders[1].path, "docs");
  EXPECT_EQ(FolderOf("/a.pdf"), "/");
  EXPECT_EQ(FolderOf("a.pdf"), "");
}

// Folders are grouped by their lexical form: "./odd" and "odd" are one folder, and
// relative names beside absolute ones are placed in the current folder, not under ".".
TEST(SummaryModel, FoldersAreGroupedByTheirLexicalForm) {
  // Page counts are powers of two, so a sum tells which files went into it: 15 is 1 + 2 + 4 + 8,
  // the four spellings of odd, and 16 is the file in the current folder.
  FileTable table;
  AddRow(table, "./odd/a.pdf", 1, "Done");
  AddRow(table, "odd/b.pdf", 2, "Done");
  AddRow(table, "odd//c.pdf", 4, "Done");
  AddRow(table, "odd/./sub/../d.pdf", 8, "Done");
  AddRow(table, "./e.pdf", 16, "Done");
  const Summary relative = Summarise(table, "/home/u");
  ASSERT_EQ(relative.folders.size(), 2u);
  EXPECT_EQ(relative.folders[0].path, ".");
  EXPECT_EQ(relative.folders[0].own.pages, 16);
  EXPECT_EQ(relative.folders[1].path, "odd");
  EXPECT_EQ(relative.folders[1].own.pages, 15);
  ExpectSubtotalsAddUp(relative);

  // One absolute name is enough to change how the relative ones are shown: they are now placed
  // under the given folder /home/u. There odd holds 15 + 32 = 47 pages, and the doubled slash
  // before home makes no separate root.
  AddRow(table, "/home/u/odd/f.pdf", 32, "Done");
  AddRow(table, "//home/u/other/g.pdf", 64, "Done");
  const Summary mixed = Summarise(table, "/home/u");
  ASSERT_EQ(mixed.folders.size(), 3u);
  EXPECT_EQ(mixed.folders[0].path, "/home/u");
  EXPECT_EQ(mixed.folders[0].own.pages, 16);
  EXPECT_EQ(mixed.folders[1].path, "/home/u/odd");
  EXPECT_EQ(mixed.folders[1].own.pages, 47);
  EXPECT_EQ(mixed.folders[2].path, "/home/u/other");
  ExpectSubtotalsAddUp(mixed);
}

TEST(SummaryModel, LexicalFolderTable) {
  // The result depends on the text alone. A ".." cancels the name before it; at the root it is
  // dropped, so "/../a" gives "/a", but at the start of a relative path it stays, so "a/../../b"
  // gives "../b". The current folder is the empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {".", ""},
      {"./a", "a"},
      {"a/.", "a"},
      {"a//b/", "a/b"},
      {"/", "/"},
      {"//", "/"},
      {"//a//b", "/a/b"},
      {"/a/./b", "/a/b"},
      {"/a/b/..", "/a"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"a/..", ""},
      {"..", ".."},
      {"../a/../..", "../.."},
      {"a/../../b", "../b"},
  };
  for (const auto& [folder, expected] : cases) {
    EXPECT_EQ(LexicalFolder(folder), expected) << '"' << folder << '"';
  }
}

// One line of an estimate: quantity times price, with the expected amount in units of the given
// decimals. With 2 decimals an amount of 1200 is 12.00; with 0 decimals it is 1200 whole units.
struct RoundingCase {
  std::int64_t quantity;
  const char* price;
  int decimals;
  std::int64_t amount;
  // GoogleTest finds this function by argument lookup and shows the case as readable text instead
  // of raw bytes.
  friend void PrintTo(const RoundingCase& c, std::ostream* out) {
    *out << c.quantity << " x " << c.price << " (" << c.decimals << " decimals)";
  }
};

class PriceRounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(PriceRounding, LineIsRoundedHalfUpOnce) {
  const RoundingCase& c = GetParam();
  const std::optional<Price> price = ParsePrice(c.price);
  ASSERT_TRUE(price.has_value()) << c.price;
  // No case expects -1, so an amount that was not written shows up in the comparison.
  std::int64_t amount = -1;
  ASSERT_TRUE(LineAmount(c.quantity, *price, c.decimals, amount));
  EXPECT_EQ(amount, c.amount) << c.quantity << " x " << c.price;
}

// Among these, 2 at ".25" with 3 decimals is 0.500, hence 500, and shows that a price may start
// with the point. One page at 0.0001 is far below a cent, but a million of them make exactly
// 100.00.
constexpr RoundingCase kRoundingCases[] = {
    {1, "0.035", 2, 4},   // 3.5 cents: half goes up
    {3, "0.035", 2, 11},  // 10.5 cents
    {1, "0.034", 2, 3},   // 3.4 cents
    {7, "0.05", 2, 35},   // exact
    {1000000, "0.0001", 2, 10000},
    {1, "0.0049", 2, 0},  // below half a cent
    {3, "0.5", 0, 2},     // whole units: 1.5 goes up
    {1, "12", 2, 1200},
    {2, ".25", 3, 500},
    {40000, "0.0125", 2, 50000},
};
INSTANTIATE_TEST_SUITE_P(Table, PriceRounding, testing::ValuesIn(kRoundingCases));

TEST(PriceList, OverflowIsSaidNotWrapped) {
  std::int64_t amount = 0;
  // The price 10000 stands for 1.0000. Multiplied by 2^62 it does not fit in 64 signed bits, and
  // the function has to return false.
  EXPECT_FALSE(LineAmount(std::int64_t{1} << 62, 10000, 2, amount));
}

TEST(PriceList, EstimateLinesAddUpAndUncheckedPagesArePricedAsBlackAndWhite) {
  FileTable table;
  // Page 1 is in colour and pages 2 and 3 are not: 1 * 0.25 and 2 * 0.035 = 0.07. The second file
  // has no facts, so its 2 pages take the price for other sizes, 2 * 0.1 = 0.20.
  AddRow(table, "/a/x.pdf", 3, "Done", Facts({{kA4W, kA4H, 0, 1, 3}}, {1}, {5000}));
  AddRow(table, "/a/y.pdf", 2, "Done");
  const PriceListResult prices = ParsePriceList(
      "currency = EUR\nbw.A4 = 0.035\ncolour.A4 = 0.25\nbw.other = 0.1\nfile = 0.10\njob = 5\n",
      "prices.ini");
  ASSERT_TRUE(prices.list.has_value()) << prices.problem;
  const Estimate estimate = EstimatePrice(Summarise(table), *prices.list);
  std::int64_t sum = 0;
  // The lines are joined into one string, so their order, wording and amounts are compared
  // together. In cents they add up to 7 + 25 + 20 + 20 + 500 = 572.
  std::string items;
  for (const EstimateLine& line : estimate.lines) {
    sum += line.amount;
    items += line.item + "=" + FormatMoney(line.amount, 2) + ";";
  }
  EXPECT_EQ(items,
            "A4 black and white=0.07;A4 colour=0.25;"
            "Size not read (as other) not checked for colour (as black and white)=0.20;"
            "Per counted file=0.20;Per job=5.00;");
  EXPECT_EQ(estimate.total, sum);
  EXPECT_TRUE(estimate.complete);
}

// An estimate of nothing costs nothing: no job fee when no file is summarised.
TEST(PriceList, NoFileNoJobFee) {
  // The row exists but is out of use, so the summary has no files. An estimate without lines has
  // no line that lacks a price, and so it counts as complete.
  FileTable table;
  AddRow(table, "/a/x.pdf", 3, "Done", nullptr, /*use=*/false);
  const PriceListResult prices = ParsePriceList("bw.other = 0.1\nfile = 1\njob = 5\n", "p");
  ASSERT_TRUE(prices.list.has_value()) << prices.problem;
  const Estimate estimate = EstimatePrice(Summarise(table), *prices.list);
  EXPECT_TRUE(estimate.lines.empty());
  EXPECT_EQ(estimate.total, 0);
  EXPECT_TRUE(estimate.complete);
}

// The per-file and job fees charge the files whose pages were counted, never one that
// could not be read, is not a PDF file, was refused, or waits for its count.
struct FeeCase {
  const char* name;
  std::vector<const char*> statuses;  // one file each, in use
  // Expected quantity of the per-file line.
  std::int64_t chargedFiles;          // 0: no per-file line
  bool jobFee;
  friend void PrintTo(const FeeCase& c, std::ostream* out) { *out << c.name; }
};

class FeesOfCountedFiles : public testing::TestWithParam<FeeCase> {};

TEST_P(FeesOfCountedFiles, AreChargedForCountedFilesOnly) {
  const FeeCase& c = GetParam();
  FileTable table;
  for (size_t i = 0; i < c.statuses.size(); ++i) {
    const std::string status = c.statuses[i];
    // Files marked Done get two pages and the others none, so the page price cannot hide a file
    // that was charged by mistake.
    AddRow(table, "/a/" + std::to_string(i) + ".pdf", status == "Done" ? 2 : 0, status);
  }
  const PriceListResult prices = ParsePriceList("bw.other = 0.01\nfile = 0.10\njob = 5\n", "p");
  ASSERT_TRUE(prices.list.has_value()) << prices.problem;
  const Estimate estimate = EstimatePrice(Summarise(table), *prices.list);
  // Both stay at these values when the estimate has no such line, which is what the cases without
  // fees expect.
  std::int64_t charged = 0;
  bool job = false;
  for (const EstimateLine& line : estimate.lines) {
    if (line.item == kPerCountedFile) charged = line.quantity;
    if (line.item == "Per job") job = true;
  }
  EXPECT_EQ(charged, c.chargedFiles) << c.name;
  EXPECT_EQ(job, c.jobFee) << c.name;
  // Two pages a counted file at 0.01, 0.10 a counted file, 5.00 a job.
  EXPECT_EQ(estimate.total, c.chargedFiles * (2 + 10) + (c.jobFee ? 500 : 0)) << c.name;
}

// The last argument names the tests after their cases. GoogleTest wants such names to be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Statuses, FeesOfCountedFiles,
    testing::Values(
        FeeCase{"AllCounted", {"Done", "Done", "Done"}, 3, true},
        FeeCase{"FailedAreFree", {"Done", "Corrupt", "Invalid", "Read Error", "Done"}, 2, true},
        FeeCase{"NotCountedYetIsFree", {"Ready.", "Processing", "Done"}, 1, true},
        FeeCase{"NothingCountedNoJobFee", {"Corrupt", "Read Error"}, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PriceList, APageClassWithoutPriceIsShownAndTheEstimateIsIncomplete) {
  FileTable table;
  // The facts are read and the colour list is empty, so both Letter pages are black and white, not
  // unchecked.
  AddRow(table, "/a/x.pdf", 2, "Done", Facts({{kLetterW, kLetterH, 0, 1, 2}}, {}, {}));
  // The list has neither a Letter price nor a price for other sizes to fall back on. The line
  // stays in the estimate without a price and adds 0, and complete is what tells the reader that
  // this total does not cover the whole work.
  const PriceListResult prices = ParsePriceList("bw.A4 = 1\n", "prices.ini");
  ASSERT_TRUE(prices.list.has_value()) << prices.problem;
  const Estimate estimate = EstimatePrice(Summarise(table), *prices.list);
  ASSERT_EQ(estimate.lines.size(), 1u);
  EXPECT_EQ(estimate.lines[0].item, "Letter black and white");
  EXPECT_FALSE(estimate.lines[0].price.has_value());
  EXPECT_FALSE(estimate.complete);
  EXPECT_EQ(estimate.total, 0);
}

TEST(PriceList, CommentsSectionsUnknownKeysAndCrLfAreRead) {
  // Covers both comment signs, a section header, an unknown key, a key in another letter case, and
  // tabs and blanks around key and value. None of them may stop the lines after it from being
  // read.
  const PriceListResult prices = ParsePriceList(
      "# shop prices\r\n[prices]\r\n; note\r\npaper = glossy\r\n  BW.a4\t=  0.05 \r\n"
      "decimals = 0\r\ncurrency = ¥\r\n",
      "prices.ini");
  ASSERT_TRUE(prices.list.has_value()) << prices.problem;
  // The index comes from MatchPaperSize, so the check does not depend on where A4 stands in the
  // price array. Price{500} is 0.05 in ten-thousandths.
  EXPECT_EQ(prices.list->bw[static_cast<size_t>(MatchPaperSize(kA4W, kA4H))], Price{500});
  EXPECT_EQ(prices.list->decimals, 0);
  EXPECT_EQ(prices.list->currency, "¥");
}

// Windows editors start a file with a byte order mark; a key given again takes its later
// value, as in setup.ini.
TEST(PriceList, AByteOrderMarkIsPassedOverAndTheLaterKeyWins) {
  // The mark is a string literal of its own because a hex escape takes in all hex digits that
  // follow: the c of currency, or the b of bw further down, would become part of the last escape.
  const PriceListResult prices = ParsePriceList(
      "\xEF\xBB\xBF"
      "currency = EUR\r\nbw.A4 = 0.05\r\nbw.A4 = 0.07\r\njob = 2\r\njob = 3\r\n",
      "prices.ini");
  ASSERT_TRUE(prices.list.has_value()) << prices.problem;
  EXPECT_EQ(prices.list->currency, "EUR");
  EXPECT_EQ(prices.list->bw[static_cast<size_t>(MatchPaperSize(kA4W, kA4H))], Price{700});
  EXPECT_EQ(prices.list->perJob, Price{30000});
  // Only before the first line: later, the same bytes make a key of their own.
  const PriceListResult second = ParsePriceList(
      "bw.A4 = 0.05\n\xEF\xBB\xBF"
      "bw.A4 = 0.09\n",
      "prices.ini");
  ASSERT_TRUE(second.list.has_value()) << second.problem;
  // The marked line has an unknown key and is passed over, so the first price, 0.05, stays in
  // force.
  EXPECT_EQ(second.list->bw[static_cast<size_t>(MatchPaperSize(kA4W, kA4H))], Price{500});
}

struct BadListCase {
  const char* bytes;
  const char* message;
  // Prints the expected message, since the input may hold line breaks and control characters.
  friend void PrintTo(const BadListCase& c, std::ostream* out) { *out << c.message; }
};

class BadPriceList : public testing::TestWithParam<BadListCase> {};

// The whole message is compared, so a change of wording in the parser has to be made in the table
// too.
TEST_P(BadPriceList, IsRefusedWithItsLineAndReason) {
  const PriceListResult result = ParsePriceList(GetParam().bytes, "prices.ini");
  EXPECT_FALSE(result.list.has_value());
  EXPECT_EQ(result.problem, GetParam().message);
}

constexpr BadListCase kBadLists[] = {
    {"bw.A4 0.05\n",
     "prices.ini line 1: no \"=\" (a line is \"key = value\", a comment starts with \"#\")"},
    {"# a\n\nbw.A4 = 0.05\ncolour.A4 = abc\n",
     "prices.ini line 4: \"colour.A4\" needs a price such as 0.05 (digits, at most 4 decimals, "
     "below 1000000000), not \"abc\""},
    {"bw.A4 = 0.12345\n",
     "prices.ini line 1: \"bw.A4\" needs a price such as 0.05 (digits, at most 4 decimals, "
     "below 1000000000), not \"0.12345\""},
    {"bw.A4 = -1\n",
     "prices.ini line 1: \"bw.A4\" needs a price such as 0.05 (digits, at most 4 decimals, "
     "below 1000000000), not \"-1\""},
    {"file = 1000000000\n",
     "prices.ini line 1: \"file\" needs a price such as 0.05 (digits, at most 4 decimals, "
     "below 1000000000), not \"1000000000\""},
    {"bw.A4 = .\n",
     "prices.ini line 1: \"bw.A4\" needs a price such as 0.05 (digits, at most 4 decimals, "
     "below 1000000000), not \".\""},
    {"colour.A9 = 1\n",
     "prices.ini line 1: no paper size \"A9\" (sizes: A0, A1, A2, A3, A4, A5, A6, B4, B5, "
     "Letter, Legal, Tabloid, Executive, other)"},
    {"decimals = 5\n", "prices.ini line 1: decimals needs a digit from 0 to 4, not \"5\""},
    {"currency = DOLLARSXX\n", "prices.ini line 1: the currency symbol is longer than 8 bytes"},
    {"currency = \x1b[2J\n", "prices.ini line 1: the currency symbol holds a control character"},
    {"# nothing priced\ncurrency = EUR\nfile = 1\n",
     "prices.ini: no page price (a line such as \"bw.A4 = 0.05\")"},
};
INSTANTIATE_TEST_SUITE_P(Table, BadPriceList, testing::ValuesIn(kBadLists));

TEST(PriceList, OnlyABoundedRegularFileIsRead) {
  test::TempDir dir;
  const PriceListResult folder = ReadPriceList(dir.path());
  EXPECT_FALSE(folder.list.has_value());
  EXPECT_EQ(folder.problem, "can't read price list " + dir.path() + " (it must be a regular file)");
  // The content would be a valid list, one price followed by a long comment, so its size is the
  // reason for the refusal: over 70000 bytes against a limit of 65536.
  const std::string big = dir.Write("big.ini", "bw.A4 = 1\n" + std::string(70000, '#'));
  const PriceListResult large = ReadPriceList(big);
  EXPECT_FALSE(large.list.has_value());
  EXPECT_EQ(large.problem, big + " is larger than 64 KiB: not a price list");
  // A single colour price for other sizes is enough to make a list valid.
  const std::string good = dir.Write("prices.ini", "colour.other = 0.2\n");
  EXPECT_TRUE(ReadPriceList(good).list.has_value()) << ReadPriceList(good).problem;
}

TEST(SummaryText, CopyTextIsTabSeparatedAndEscaped) {
  FileTable table;
  // The folder name holds a real tab. It must come out as a backslash and a t, or the row would
  // gain a column when pasted.
  AddRow(table, "/t/one\ttwo/a.pdf", 2, "Done");
  AddRow(table, "/t/b.pdf", 1, "Done");
  const std::string text =
      TabSeparated({StatusTable(Summarise(table)), FolderTable(Summarise(table))});
  EXPECT_EQ(text,
            "Status\nStatus\tFiles\tPages\nDone\t2\t3\nTotal\t2\t3\n\n"
            "Folders\nFolder\tFiles\tPages\tA4 eq.\tColour pages\tB/W pages\tNot checked\n"
            "/t\t2\t3\t0.00\t0\t0\t3\n/t/one\\ttwo\t1\t2\t0.00\t0\t0\t2\n");
}

// A spreadsheet program reads "_xHHHH_" as the character HHHH: such letters in a name are
// written with their "_" escaped, overlapping runs too, and nothing else is touched.
TEST(XlsxText, LiteralEscapesAreEscaped) {
  // In "_x0041_x0042_" the middle underscore ends one escape and starts the next, so both need
  // escaping. The long row stays as it is: three digits, five digits, a capital X and the letter G
  // do not form an escape.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"/a/b.pdf", "/a/b.pdf"},
      {"_x0041_", "_x005F_x0041_"},
      {"a_x00e9_b", "a_x005F_x00e9_b"},
      {"_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},
      {"_x004_ _x00411_ _X0041_ _x004G_", "_x004_ _x00411_ _X0041_ _x004G_"},
      {"_x0041", "_x0041"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(EscapeLiteralEscapes(text), expected) << text;
  }
}

TEST(SummaryJson, IsOneDocumentWithEscapedNames) {
  FileTable table;
  AddRow(table, "/j/\"q\"\x01\xff/a.pdf", 2, "Done");
  const std::string json = SummaryJson(Summarise(table), nullptr);
  EXPECT_NE(json.find("\"path\":\"/j/\\\"q\\\"\\u0001\\udcff\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"total\":{\"files\":1,\"pages\":2,"), std::string::npos) << json;
  EXPECT_EQ(json.back(), '\n');
}

class XlsxSaveFaultTest : public testing::TestWithParam<test::WriteFault> {};

// A save that cannot finish leaves the old workbook as it was, with or without a folder
// for temporary files (TMPDIR here names none).
TEST_P(XlsxSaveFaultTest, LeavesTheOldWorkbookAndSaysWhy) {
  // Tells a fault that could not be set up on this machine from a save that behaved wrongly.
  bool skipped = false;
  const bool ok = test::AttemptFailingWrite(
      GetParam(), "book.xlsx", "old workbook bytes",
      [](const std::string& target) {
        ::setenv("TMPDIR", "/nonexistent-scratch", 1);
        FileTable table;
        for (int i = 0; i < 2000; ++i)
          AddRow(table, "/new/" + std::to_string(i) + ".pdf", 3, "Done");
        std::string problem;
        // True when the save fails and also gives a reason. WriteXlsx has to stand first, because
        // problem is filled by that call and && evaluates from left to right.
        return !WriteXlsx(table, Summarise(table), nullptr, target, problem) && !problem.empty();
      },
      skipped);
  // This comes before the check of ok, so that a machine which cannot produce the fault skips the
  // test instead of failing it.
  if (skipped) GTEST_SKIP() << "cannot set up " << test::WriteFaultName(GetParam()) << " here";
  EXPECT_TRUE(ok) << test::WriteFaultName(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Faults, XlsxSaveFaultTest,
                         testing::Values(test::WriteFault::kReadOnlyFolder,
                                         test::WriteFault::kFullFileSystem,
                                         test::WriteFault::kFileSizeLimit,
                                         test::WriteFault::kWritableFileInReadOnlyFolder),
                         [](const auto& p) { return std::string(test::WriteFaultName(p.param)); });

}  // namespace
}  // namespace quorvel
