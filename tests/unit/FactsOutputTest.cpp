// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-count's words on page facts: JSON strings that give back every byte, one JSON
// object per row, and the summary after the totals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/FactsOutput.h"
#include "summary/SummaryJson.h"
#include "summary/SummaryModel.h"
#include "summary/SummaryTables.h"
#include "table/FileColumn.h"

namespace quorvel {
namespace {

// Checks the text made from a table's rows against exact strings, so a change in key order,
// spacing or rounding fails here. The tests build a FileTable in memory, hang PageFacts on rows by
// index, and pass it to JsonLines or FactsSummaryLines; the paths are only cell text. A row has to
// be inserted before its facts are set, since the facts go to a row number. Tables of cases cover
// byte escaping and extreme widths, and the last test holds the printed summary against Summarise
// and SummaryJson.
struct JsonStringCase {
  const char* name;
  // May hold a NUL, so such a case gives its length: a plain literal would end at the first zero
  // byte.
  std::string bytes;
  std::string json;
  friend void PrintTo(const JsonStringCase& c, std::ostream* out) { *out << c.name; }
};

const JsonStringCase kJsonStrings[] = {
    {"Plain", "/a/b.pdf", "\"/a/b.pdf\""},
    {"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
    {"ControlBytes", std::string("t\tn\n\x01\x7f", 6), "\"t\\u0009n\\u000a\\u0001\\u007f\""},
    {"Nul", std::string("a\0b", 3), "\"a\\u0000b\""},
    {"Utf8StaysAsItIs", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
     "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
    {"LoneHighByte",
     "a\xff"
     "b",
     "\"a\\udcffb\""},
    {"CutSequence", "\xc3", "\"\\udcc3\""},
    {"OverlongForm", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
    {"EncodedSurrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
    {"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
};

class JsonStringTest : public ::testing::TestWithParam<JsonStringCase> {};

TEST_P(JsonStringTest, WritesEveryByteReversibly) {
  EXPECT_EQ(JsonString(GetParam().bytes), GetParam().json) << GetParam().name;
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bytes, JsonStringTest, ::testing::ValuesIn(kJsonStrings),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A table of three rows: A4 x2 then A3 landscape with colour; a row counted without
// facts; a row that is not a PDF file.
void AddThreeRows(FileTable& table) {
  const auto add = [&table](const std::string& path, const std::string& pages,
                            std::string_view status) {
    // The row count before the insert is the new row's index; it is returned so that facts can be
    // attached to that row.
    const int row = table.RowCount();
    RowCells cells;
    cells[kColumnUse] = "Yes";
    cells[kColumnFilename] = path;
    cells[kColumnPages] = pages;
    cells[kColumnStatus] = std::string(status);
    table.InsertRow(row, cells);
    return row;
  };
  const int first = add("/d/a.pdf", "3", kStatusDone);
  auto facts = std::make_shared<PageFacts>();
  facts->sizesRead = true;
  // Each run ends with its first and last page, both included: pages 1-2 are A4 and page 3 is A3
  // on its side.
  facts->sizes = {{595.28, 841.89, 0, 1, 2}, {1190.55, 841.89, 0, 3, 3}};
  facts->colourRead = true;
  facts->colourPages = {3};
  // Runs parallel to colourPages, in hundredths of a percent: 1250 is page 3's 12.50.
  facts->colourAreaHundredths = {1250};
  // Page 2 is unknown and page 3 has colour, which leaves page 1 as the one black-and-white page.
  facts->unknownPages = {2};
  table.SetFacts(first, facts);
  add("/d/b.pdf", "7", kStatusDone);
  add("/d/c.txt", "", kStatusInvalid);
}

TEST(FactsOutputTest, JsonLinesHoldOneObjectPerRow) {
  FileTable table;
  AddThreeRows(table);
  // With neither sizes nor colour asked for, the fact keys are absent, even on the row that has
  // facts. An empty page cell is written as null, not 0.
  EXPECT_EQ(JsonLines(table, false, false),
            "{\"path\":\"/d/a.pdf\",\"status\":\"Done\",\"pages\":3}\n"
            "{\"path\":\"/d/b.pdf\",\"status\":\"Done\",\"pages\":7}\n"
            "{\"path\":\"/d/c.txt\",\"status\":\"Invalid\",\"pages\":null}\n");
  // Once asked for, the keys stand on every row, null where there are no facts, so "not read"
  // differs from an empty list. The two A4 pages count 1 each and the A3 page 2, which makes 4.00.
  EXPECT_EQ(JsonLines(table, true, true),
            "{\"path\":\"/d/a.pdf\",\"status\":\"Done\",\"pages\":3,\"sizes\":["
            "{\"size\":\"A4\",\"width_pt\":595.28,\"height_pt\":841.89,\"rotation\":0,"
            "\"pages\":[1,2]},"
            "{\"size\":\"A3\",\"width_pt\":1190.55,\"height_pt\":841.89,\"rotation\":0,"
            "\"pages\":[3,3]}],\"a4_equivalents\":4.00,"
            "\"colour_pages\":[3],\"unknown_pages\":[2],\"colour_area\":[12.50]}\n"
            "{\"path\":\"/d/b.pdf\",\"status\":\"Done\",\"pages\":7,\"sizes\":null,"
            "\"a4_equivalents\":null,\"colour_pages\":null,\"unknown_pages\":null,"
            "\"colour_area\":null}\n"
            "{\"path\":\"/d/c.txt\",\"status\":\"Invalid\",\"pages\":null,\"sizes\":null,"
            "\"a4_equivalents\":null,\"colour_pages\":null,\"unknown_pages\":null,"
            "\"colour_area\":null}\n");
}

TEST(FactsOutputTest, SummaryCountsPagesOfCountedFiles) {
  FileTable table;
  AddThreeRows(table);
  // The 8 unknown pages are page 2 of the first file and all 7 of the file without facts. The
  // Invalid row adds no pages and is not among the files without sizes or colour.
  EXPECT_EQ(
      FactsSummaryLines(table, true, true),
      (std::vector<std::string>{
          "Pages per size:", "  A3: 1", "  A4: 2", "  Size not read: 7",
          "Portrait: 2  Landscape: 1", "A4 equivalents: 4.00", "Files without sizes: 1",
          "Colour pages: 1  Black-and-white pages: 1  Unknown pages: 8",
          "Colour pages by area: up to 5%: 0  5-20%: 1  above 20%: 0", "Files without colour: 1"}));
  EXPECT_EQ(FactsSummaryLines(table, false, false), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST(FactsOutputTest, SummaryNamesTheTenCommonestOtherSizesAndAddsUpTheRest) {
  FileTable table;
  auto facts = std::make_shared<PageFacts>();
  facts->sizesRead = true;
  // Twelve other sizes: 100 x 100 mm-ish squares of 12 sides, side k on k pages.
  std::int64_t page = 1;
  // Side k takes the next k pages, so the runs neither overlap nor leave gaps: 1-1, 2-3, 4-6, up
  // to 67-78.
  for (int k = 1; k <= 12; ++k) {
    const double side = 72.0 * k;  // k inches: never a named size
    facts->sizes.push_back({side, side, 0, page, page + k - 1});
    page += k;
  }
  RowCells cells;
  cells[kColumnUse] = "Yes";
  cells[kColumnFilename] = "/d/many.pdf";
  // After the loop page is one past the last run, 79, so the count is 78 and matches the runs.
  cells[kColumnPages] = std::to_string(page - 1);
  cells[kColumnStatus] = std::string(kStatusDone);
  table.InsertRow(0, cells);
  table.SetFacts(0, facts);
  const std::vector<std::string> lines = FactsSummaryLines(table, true, false);
  // Stops the test before the indexing below could run past the end.
  ASSERT_GE(lines.size(), 13u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "Pages per size:");
  // Most pages first: 12 inches are 304.8 mm, rounded to 305, on 12 pages. The tenth line is then
  // the 3-inch side, 76.2 mm, on 3 pages.
  EXPECT_EQ(lines[1], "  305 \u00d7 305 mm: 12");
  EXPECT_EQ(lines[10], "  76 \u00d7 76 mm: 3");
  EXPECT_EQ(lines[11], "  2 other sizes: 3") << "sides of 1 and 2 inches, 1 + 2 pages";
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

struct SideCase {
  const char* name;
  double widthPt;
  // A fragment of the row, from just after the opening brace of its one size up to the height.
  std::string json;  // how the width and the size's name are written
  friend void PrintTo(const SideCase& c, std::ostream* out) { *out << c.name; }
};

// A size is written as a number only when it has one: a forged /MediaBox of 10^59 points
// (the double just above it, as a file's digits may be read) has no four-decimal form in
// the field, and is null (and its size unknown), never the field's bytes as they were.
const SideCase kSides[] = {
    {"Ordinary", 595.28, "\"size\":\"A4\",\"width_pt\":595.28"},
    {"LargeButWritable", 1e20,
     "\"size\":\"297 \u00d7 35277777777777778688 mm\",\"width_pt\":100000000000000000000"},
    {"TenToThe59", std::nextafter(1e59, 1e60), "\"size\":\"unknown size\",\"width_pt\":null"},
    {"TenToThe300", 1e300, "\"size\":\"unknown size\",\"width_pt\":null"},
    {"Largest", std::numeric_limits<double>::max(), "\"size\":\"unknown size\",\"width_pt\":null"},
    {"Infinite", std::numeric_limits<double>::infinity(),
     "\"size\":\"unknown size\",\"width_pt\":null"},
};

class FactsNumberTest : public ::testing::TestWithParam<SideCase> {};

TEST_P(FactsNumberTest, JsonWritesNumbersOrNull) {
  FileTable table;
  RowCells cells;
  // The Use cell is left unset: the row is written all the same.
  cells[kColumnFilename] = "/d/a.pdf";
  cells[kColumnPages] = "1";
  cells[kColumnStatus] = std::string(kStatusDone);
  table.InsertRow(0, cells);
  auto facts = std::make_shared<PageFacts>();
  facts->sizesRead = true;
  facts->sizes = {{GetParam().widthPt, 841.89, 0, 1, 1}};
  table.SetFacts(0, facts);
  const std::string json = JsonLines(table, true, false);
  const std::string prefix = "{\"path\":\"/d/a.pdf\",\"status\":\"Done\",\"pages\":1,\"sizes\":[{";
  // Must stop on a mismatch, as cutting off the prefix below needs a string at least that long.
  ASSERT_EQ(json.substr(0, prefix.size()), prefix);
  const std::string rest = json.substr(prefix.size());
  EXPECT_EQ(rest.substr(0, GetParam().json.size()), GetParam().json) << json;
  const std::string height = ",\"height_pt\":841.89,\"rotation\":0";
  // The height follows unharmed even where the width is null.
  EXPECT_EQ(rest.substr(GetParam().json.size(), height.size()), height) << json;
  // Nothing but printable text: no byte of an unwritten field reaches the file.
  for (const char c : json) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << json;
}

INSTANTIATE_TEST_SUITE_P(Sides, FactsNumberTest, ::testing::ValuesIn(kSides),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One table with every status, a row not in use, a colour list longer than the count and
// a colour page without its share: the lines quorvel-count prints after its totals hold
// the figures of the window's Summary and of --summary-json.
TEST(FactsOutputTest, TheSummaryLinesAreTheWindowsSummary) {
  FileTable table;
  // Facts are optional; a row added without them stands for a file whose sizes and colour were not
  // read.
  const auto add = [&table](std::string_view use, std::string_view status, const std::string& pages,
                            std::shared_ptr<PageFacts> facts = nullptr) {
    const int row = table.RowCount();
    RowCells cells;
    cells[kColumnUse] = std::string(use);
    cells[kColumnFilename] = "/d/" + std::to_string(row) + ".pdf";
    cells[kColumnPages] = pages;
    cells[kColumnStatus] = std::string(status);
    table.InsertRow(row, cells);
    if (facts) table.SetFacts(row, std::move(facts));
  };
  // One run covers the whole file, and both kinds of facts are marked as read.
  const auto facts = [](SizeRun run, std::vector<std::int64_t> colour,
                        std::vector<std::uint16_t> areas) {
    auto made = std::make_shared<PageFacts>();
    made->sizesRead = true;
    made->sizes = {run};
    made->colourRead = true;
    made->colourPages = std::move(colour);
    made->colourAreaHundredths = std::move(areas);
    return made;
  };
  // Page 4 lies past the count of 3, so it and its share are dropped. Pages 1 to 3, at 1%, 6% and
  // 25%, fall one into each tier.
  add("Yes", kStatusDone, "3",
      facts({595.28, 841.89, 0, 1, 3}, {1, 2, 3, 4}, {100, 600, 2500, 2500}));
  // Not in use, so its five A4 pages and its colour page appear in no figure.
  add("No", kStatusDone, "5", facts({595.28, 841.89, 0, 1, 5}, {1}, {300}));
  // Page 2 has colour but no share, and is counted in the tier above 20%. Page 1 is the table's
  // only black-and-white page.
  add("Yes", kStatusDone, "2", facts({1190.55, 841.89, 0, 1, 2}, {2}, {}));
  // The negative page cell of a Corrupt row is not added to the total, which stays at 3 + 2 + 4 =
  // 9.
  add("Yes", kStatusCorrupt, "-5");
  add("Yes", kStatusInvalid, "");
  add("Yes", kStatusReadError, "");
  add("Yes", kStatusReady, "");
  add("Yes", kStatusDone, "4");

  const Summary window = Summarise(table);
  const std::vector<std::string> lines = FactsSummaryLines(table, true, true);
  // Three A4 pages and two A3 pages at 2 each give 7.00. The last file's 4 pages have no facts, so
  // they are both the unread sizes and the unknown colours.
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "Pages per size:", "  A3: 2", "  A4: 3", "  Size not read: 4",
          "Portrait: 3  Landscape: 2", "A4 equivalents: 7.00", "Files without sizes: 1",
          "Colour pages: 4  Black-and-white pages: 1  Unknown pages: 4",
          "Colour pages by area: up to 5%: 1  5-20%: 1  above 20%: 2", "Files without colour: 1"}));
  ASSERT_EQ(lines.size(), 10u);
  // The total is kept in whole hundredths, 700 here, and becomes 7.00 only when formatted.
  EXPECT_EQ(lines[5], "A4 equivalents: " + FormatHundredths(window.total.a4Hundredths));
  EXPECT_EQ(lines[7], "Colour pages: " + std::to_string(window.total.colourPages) +
                          "  Black-and-white pages: " + std::to_string(window.total.bwPages) +
                          "  Unknown pages: " + std::to_string(window.total.uncheckedPages));
  EXPECT_EQ(
      lines[8],
      "Colour pages by area: up to 5%: " + std::to_string(window.byTier[std::size_t{kTierUpTo5}]) +
          "  5-20%: " + std::to_string(window.byTier[std::size_t{kTierUpTo20}]) +
          "  above 20%: " + std::to_string(window.byTier[std::size_t{kTierAbove20}]));
  const std::string json = SummaryJson(window, nullptr);
  const std::string total =
      "\"total\":{\"files\":7,\"pages\":9,\"a4_hundredths\":700,\"a4\":\"7.00\","
      "\"sized_pages\":5,\"colour_pages\":4,\"bw_pages\":1,\"unchecked_pages\":4}";
  // Only the total object is looked for, so the rest of the JSON may change without failing this
  // test. Its 7 files are the eight rows less the one not in use.
  EXPECT_NE(json.find(total), std::string::npos) << json;
  EXPECT_EQ(window.byStatus.size(), 5u) << "Done, Corrupt, Invalid, Read Error, Ready.";
}

}  // namespace
}  // namespace quorvel
