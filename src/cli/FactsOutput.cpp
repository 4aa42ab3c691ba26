// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/FactsOutput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <map>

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

constexpr std::size_t kOtherSizesShown = 10;

std::vector<std::string> FactsSummaryLines(const FileTable& table, bool sizes, bool colour) {
  std::vector<std::string> lines;
  const auto sizeCount = NamedPaperSizes().size();
  std::vector<std::int64_t> named(sizeCount, 0);
  std::map<std::string, std::int64_t> other;
  std::int64_t portrait = 0, landscape = 0, a4 = 0, unread = 0;
  std::int64_t colourPages = 0, unknownPages = 0, greyPages = 0, colourUnread = 0;
  std::int64_t tiers[3] = {0, 0, 0};
  for (int row = 0; row < table.RowCount(); ++row) {
    // Only counted files have pages to tell of.
    if (table.GetCellText(row, kColumnStatus) != kStatusDone) continue;
    const PageFacts* facts = table.GetFacts(row);
    if (facts == nullptr || !facts->sizesRead) {
      ++unread;
    } else {
      for (const SizeRun& run : facts->sizes) {
        const std::int64_t pages = run.last - run.first + 1;
        const int match = MatchPaperSize(run.widthPt, run.heightPt);
        if (match >= 0) {
          named[static_cast<std::size_t>(match)] += pages;
        } else {
          other[PaperSizeName(run.widthPt, run.heightPt)] += pages;
        }
        (PageOrientation(run.widthPt, run.heightPt, run.rotation) == Orientation::kPortrait
             ? portrait
             : landscape) += pages;
      }
      a4 += FileA4Hundredths(*facts);
    }
    if (facts == nullptr || !facts->colourRead) {
      ++colourUnread;
      continue;
    }
    const auto colourCount = static_cast<std::int64_t>(facts->colourPages.size());
    const auto unknownCount = static_cast<std::int64_t>(facts->unknownPages.size());
    colourPages += colourCount;
    unknownPages += unknownCount;
    const std::int64_t counted = std::atoll(table.GetCellText(row, kColumnPages).c_str());
    greyPages += std::max<std::int64_t>(0, counted - colourCount - unknownCount);
    for (std::uint16_t share : facts->colourAreaHundredths) {
      ++tiers[share <= 500 ? 0 : share <= 2000 ? 1 : 2];
    }
  }
  if (sizes) {
    // One line a size: the named ones in the table's order, then the most common other
    // sizes, and whatever pages are left in one line (a corpus holds hundreds of sizes).
    lines.push_back("Pages per size:");
    for (std::size_t i = 0; i < sizeCount; ++i) {
      if (named[i] == 0) continue;
      lines.push_back("  " + std::string(NamedPaperSizes()[i].name) + ": " +
                      std::to_string(named[i]));
    }
    std::vector<std::pair<std::string, std::int64_t>> others(other.begin(), other.end());
    std::stable_sort(others.begin(), others.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::int64_t rest = 0;
    for (std::size_t i = 0; i < others.size(); ++i) {
      if (i < kOtherSizesShown) {
        lines.push_back("  " + others[i].first + ": " + std::to_string(others[i].second));
      } else {
        rest += others[i].second;
      }
    }
    if (rest > 0) {
      lines.push_back("  " + std::to_string(others.size() - kOtherSizesShown) +
                      " other sizes: " + std::to_string(rest));
    }
    lines.push_back("Portrait: " + std::to_string(portrait) +
                    "  Landscape: " + std::to_string(landscape));
    lines.push_back("A4 equivalents: " + FormatHundredths(a4));
    if (unread > 0) lines.push_back("Files without sizes: " + std::to_string(unread));
  }
  if (colour) {
    lines.push_back("Colour pages: " + std::to_string(colourPages) + "  Black-and-white pages: " +
                    std::to_string(greyPages) + "  Unknown pages: " + std::to_string(unknownPages));
    lines.push_back("Colour pages by area: up to 5%: " + std::to_string(tiers[0]) + "  5-20%: " +
                    std::to_string(tiers[1]) + "  above 20%: " + std::to_string(tiers[2]));
    if (colourUnread > 0) {
      lines.push_back("Files without colour: " + std::to_string(colourUnread));
    }
  }
  return lines;
}

}  // namespace quorvel
