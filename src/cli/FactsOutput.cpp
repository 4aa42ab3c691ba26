// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/FactsOutput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <map>

#include "summary/SummaryModel.h"
#include "summary/SummaryTables.h"
#include "support/PaperSizes.h"
#include "support/Utf8Text.h"
#include "table/FileColumn.h"

namespace quorvel {

namespace {

// A side in points to four decimals, without trailing zeros: a file's "841.89" may be
// read as 841.8900000000001, and a ten-thousandth of a point is far below any print.
// A value that has no such form (not finite, or too long for the field: a forged box of
// 10^59 points) is null: to_chars leaves the field unwritten when it does not fit.
std::string Number(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
  if (result.ec != std::errc() || !std::isfinite(value)) return "null";
  std::string out(text, result.ptr);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  if (out == "-0") out = "0";
  return out;
}

std::string PageList(const std::vector<std::int64_t>& pages) {
  std::string out = "[";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(pages[i]);
  }
  return out + ']';
}

double PageArea(const SizeRun& run) {
  return run.widthPt * run.heightPt * static_cast<double>(run.last - run.first + 1);
}

std::int64_t FileA4Hundredths(const PageFacts& facts) {
  double area = 0;
  for (const SizeRun& run : facts.sizes) area += PageArea(run);
  return A4EquivalentHundredths(area);
}

// The Pages cell as a JSON value: a count, or null for anything else.
std::string PagesValue(const std::string& cell) {
  if (cell.empty() || cell.size() > 18) return "null";
  for (char c : cell) {
    if (c < '0' || c > '9') return "null";
  }
  return cell;
}

}  // namespace

std::string JsonLines(const FileTable& table, bool sizes, bool colour) {
  std::string out;
  for (int row = 0; row < table.RowCount(); ++row) {
    const PageFacts* facts = table.GetFacts(row);
    out += "{\"path\":" + JsonString(table.GetCellText(row, kColumnFilename));
    out += ",\"status\":" + JsonString(table.GetCellText(row, kColumnStatus));
    out += ",\"pages\":" + PagesValue(table.GetCellText(row, kColumnPages));
    if (sizes) {
      if (facts == nullptr || !facts->sizesRead) {
        out += ",\"sizes\":null,\"a4_equivalents\":null";
      } else {
        out += ",\"sizes\":[";
        for (std::size_t i = 0; i < facts->sizes.size(); ++i) {
          const SizeRun& run = facts->sizes[i];
          if (i > 0) out += ',';
          out += "{\"size\":" + JsonString(PaperSizeName(run.widthPt, run.heightPt)) +
                 ",\"width_pt\":" + Number(run.widthPt) + ",\"height_pt\":" + Number(run.heightPt) +
                 ",\"rotation\":" + std::to_string(run.rotation) + ",\"pages\":[" +
                 std::to_string(run.first) + ',' + std::to_string(run.last) + "]}";
        }
        out += "],\"a4_equivalents\":" + FormatHundredths(FileA4Hundredths(*facts));
      }
    }
    if (colour) {
      if (facts == nullptr || !facts->colourRead) {
        out += ",\"colour_pages\":null,\"unknown_pages\":null,\"colour_area\":null";
      } else {
        out += ",\"colour_pages\":" + PageList(facts->colourPages);
        out += ",\"unknown_pages\":" + PageList(facts->unknownPages);
        out += ",\"colour_area\":[";
        for (std::size_t i = 0; i < facts->colourAreaHundredths.size(); ++i) {
          if (i > 0) out += ',';
          out += FormatHundredths(facts->colourAreaHundredths[i]);
        }
        out += ']';
      }
    }
    out += "}\n";
  }
  return out;
}

std::vector<std::string> FactsSummaryLines(const FileTable& table, bool sizes, bool colour) {
  if (!sizes && !colour) return {};
  // The window's Summary adds up the same rows by the same rules.
  return SummaryLines(Summarise(table), sizes, colour);
}

}  // namespace quorvel
