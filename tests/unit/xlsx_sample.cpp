// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a small workbook whose cells the read-back test knows: names that look like
// formulas, a name that is not UTF-8, names holding "_xHHHH_", dates, a row with page facts, and a
// price list. Usage: xlsx_sample OUT.xlsx
#include <cstdio>
#include <memory>

#include "summary/PriceList.h"
#include "summary/XlsxExport.h"

using namespace quorvel;

namespace {

void Add(FileTable& table, const char* name, const char* size, const char* status,
         const char* pages, const char* created, std::shared_ptr<const PageFacts> facts = {}) {
  const int row = table.InsertRow(
      table.RowCount(), RowCells{"Yes", name, size, status, pages, created, "2026-12-16 12:00:00"});
  if (facts) table.SetFacts(row, std::move(facts));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xlsx_sample OUT.xlsx\n");
    return 2;
  }
  FileTable table;
  Add(table, "/box/=1+1.pdf", "1024", "Done", "3", "2026-01-02 03:04:05");
  Add(table, "+cmd|' /C calc'!A0", "10", "Done", "1", "1999-12-31 23:59:59");
  Add(table, "-2+3", "10", "Corrupt", "0", "");
  Add(table, "@SUM(A1:A9)", "10", "Done", "1", "not a date");
  Add(table, "/box/\xff\xfe.pdf", "10", "Done", "2", "2026-12-16 12:00:00");
  auto facts = std::make_shared<PageFacts>();
  facts->sizesRead = true;
  facts->sizes = {{595.2756, 841.8898, 0, 1, 4}};
  facts->colourRead = true;
  facts->colourPages = {2};
  facts->colourAreaHundredths = {3000};
  Add(table, "/box/facts.pdf", "2048", "Done", "4", "2026-12-16 12:00:00", facts);
  // Letters a spreadsheet program would read as coded characters, next to a real one.
  Add(table, "/box/_x0041_x0042_\x01_x005f_.pdf", "10", "Done", "1", "");
  const PriceListResult prices =
      ParsePriceList("currency = EUR\nbw.A4 = 0.05\ncolour.A4 = 0.25\nbw.other = 0.1\n", "p");
  std::string problem;
  if (!WriteXlsx(table, Summarise(table), &*prices.list, argv[1], problem)) {
    std::fprintf(stderr, "xlsx_sample: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}
