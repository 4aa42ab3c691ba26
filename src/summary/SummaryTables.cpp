// SPDX-License-Identifier: GPL-3.0-or-later
#include "summary/SummaryTables.h"

#include <algorithm>
#include <utility>

#include "support/CellNumber.h"
#include "support/EscapeField.h"

namespace quorvel {

namespace {

// Turns a finished Summary, and a price estimate when there is one, into rows of text cells, or
// into the plain lines of SummaryLines. The table builders only format: counts come ready from the
// Summary and amounts from the Estimate. SummaryTables puts the tables in their fixed order, and
// TabSeparated flattens such a list into one string. Nothing is kept between calls. Each table's
// numeric flags must match its columns one for one, since the spreadsheet writer looks a flag up
// for every cell.
std::string Number(std::int64_t value) { return FormatLong(value); }

}  // namespace

// Seven columns here; the spreadsheet's "Summary" sheet keeps widths for eight, so a table wider
// than that needs the count there raised too.
TextTable FolderTable(const Summary& summary, int maxDepth) {
  TextTable table{
      "Folders",
      {"Folder", "Files", "Pages", "A4 eq.", "Colour pages", "B/W pages", "Not checked"},
      {},
      {false, true, true, true, true, true, true}};
  for (const FolderSummary& folder : summary.folders) {
    // The top has depth 0, so a maxDepth of 1 keeps it and its direct sub folders; a negative
    // value turns the test off.
    if (maxDepth >= 0 && folder.depth > maxDepth) continue;
    // The total, not `own`: a folder left out by depth still counts in the rows of its parents.
    // Rows therefore overlap, and adding up a column would count files more than once.
    const Tally& t = folder.total;
    table.rows.push_back({folder.path, Number(t.files), Number(t.pages),
                          FormatHundredths(t.a4Hundredths), Number(t.colourPages),
                          Number(t.bwPages), Number(t.uncheckedPages)});
  }
  return table;
}

TextTable StatusTable(const Summary& summary) {
  TextTable table{"Status", {"Status", "Files", "Pages"}, {}, {false, true, true}};
  for (const StatusSummary& line : summary.byStatus) {
    table.rows.push_back({line.status, Number(line.files), Number(line.pages)});
  }
  table.rows.push_back({"Total", Number(summary.total.files), Number(summary.total.pages)});
  return table;
}

TextTable SizeTable(const Summary& summary) {
  TextTable table{"Paper sizes",
                  {"Size", "Orientation", "Pages", "Colour pages", "B/W pages", "Not checked"},
                  {},
                  {false, false, true, true, true, true}};
  for (const SizeSummary& line : summary.bySize) {
    // Pages whose size was not read have no known orientation, and the field's default would show
    // them as portrait.
    const std::string orientation =
        line.sizeIndex == kSizeNotRead
            ? ""
            : (line.orientation == Orientation::kPortrait ? "Portrait" : "Landscape");
    table.rows.push_back({line.name, orientation, Number(line.pages), Number(line.colourPages),
                          Number(line.bwPages), Number(line.uncheckedPages)});
  }
  return table;
}

TextTable ColourTable(const Summary& summary) {
  TextTable table{"Colour", {"Pages", "Count"}, {}, {false, true}};
  for (int tier = 0; tier < kColourTierCount; ++tier) {
    table.rows.push_back({ColourTierName(tier), Number(summary.byTier[static_cast<size_t>(tier)])});
  }
  return table;
}

std::vector<std::string> SummaryLines(const Summary& summary, bool sizes, bool colour) {
  constexpr std::size_t kOtherSizesShown = 10;
  std::vector<std::string> lines;
  if (sizes) {
    // One line a size, both orientations together: the named ones in the table's order,
    // then the commonest other sizes, and whatever pages are left in one line (a corpus
    // holds hundreds of sizes).
    std::vector<std::pair<std::string, std::int64_t>> named;
    std::vector<std::pair<std::string, std::int64_t>> others;
    std::int64_t notRead = 0;
    std::int64_t portrait = 0;
    std::int64_t landscape = 0;
    for (const SizeSummary& line : summary.bySize) {
      // Taken out first: -2 is negative too, and would otherwise land among the other sizes and in
      // the orientation counts.
      if (line.sizeIndex == kSizeNotRead) {
        notRead += line.pages;
        continue;
      }
      (line.orientation == Orientation::kPortrait ? portrait : landscape) += line.pages;
      auto& group = line.sizeIndex >= 0 ? named : others;
      // Only the last entry is compared, so the two orientations of a size become one line only
      // when they are neighbours in bySize.
      if (!group.empty() && group.back().first == line.name) {
        group.back().second += line.pages;
      } else {
        group.emplace_back(line.name, line.pages);
      }
    }
    // Commonest first; stable, so sizes with equal counts keep their order from bySize.
    std::stable_sort(others.begin(), others.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    lines.push_back("Pages per size:");
    for (const auto& [name, pages] : named) {
      lines.push_back("  " + name + ": " + std::to_string(pages));
    }
    std::int64_t rest = 0;
    for (std::size_t i = 0; i < others.size(); ++i) {
      if (i < kOtherSizesShown) {
        lines.push_back("  " + others[i].first + ": " + std::to_string(others[i].second));
      } else {
        rest += others[i].second;
      }
    }
    // `rest` grows only past the tenth entry, so the unsigned subtraction below cannot wrap. With
    // 13 other sizes, ten get their own line and the last reads "3 other sizes: " and their pages.
    if (rest > 0) {
      lines.push_back("  " + std::to_string(others.size() - kOtherSizesShown) +
                      " other sizes: " + std::to_string(rest));
    }
    if (notRead > 0) lines.push_back("  Size not read: " + std::to_string(notRead));
    lines.push_back("Portrait: " + std::to_string(portrait) +
                    "  Landscape: " + std::to_string(landscape));
    lines.push_back("A4 equivalents: " + FormatHundredths(summary.total.a4Hundredths));
    if (summary.filesWithoutSizes > 0) {
      lines.push_back("Files without sizes: " + std::to_string(summary.filesWithoutSizes));
    }
  }
  if (colour) {
    const auto tier = [&summary](int t) {
      return std::to_string(summary.byTier[static_cast<std::size_t>(t)]);
    };
    lines.push_back("Colour pages: " + std::to_string(summary.total.colourPages) +
                    "  Black-and-white pages: " + std::to_string(summary.total.bwPages) +
                    "  Unknown pages: " + std::to_string(summary.total.uncheckedPages));
    lines.push_back("Colour pages by area: up to 5%: " + tier(kTierUpTo5) +
                    "  5-20%: " + tier(kTierUpTo20) + "  above 20%: " + tier(kTierAbove20));
    if (summary.filesWithoutColour > 0) {
      lines.push_back("Files without colour: " + std::to_string(summary.filesWithoutColour));
    }
  }
  return lines;
}

TextTable EstimateTable(const Estimate& estimate, const PriceList& prices) {
  // With the currency "EUR" the headers read "Price (EUR)" and "Amount (EUR)"; without one they
  // stay bare.
  const std::string currency = prices.currency.empty() ? "" : " (" + prices.currency + ")";
  TextTable table{"Price estimate",
                  {"Item", "Quantity", "Price" + currency, "Amount" + currency},
                  {},
                  {false, true, true, true}};
  for (const EstimateLine& line : estimate.lines) {
    // A line without a price leaves its amount empty rather than showing zero. "no price" stands
    // in a numeric column, which the spreadsheet writer allows by falling back to text.
    table.rows.push_back({line.item, Number(line.quantity),
                          line.price ? FormatPrice(*line.price, prices.decimals) : "no price",
                          line.price ? FormatMoney(line.amount, prices.decimals) : ""});
  }
  std::string total = FormatMoney(estimate.total, prices.decimals);
  // Overflow is tested first: the sum is then no usable figure, whether or not prices are missing.
  if (estimate.overflow) {
    total = "too large";
  } else if (!estimate.complete) {
    total += " (without the lines that have no price)";
  }
  table.rows.push_back({"Total", "", "", total});
  return table;
}

std::vector<TextTable> SummaryTables(const Summary& summary, const PriceList* prices) {
  std::vector<TextTable> tables{StatusTable(summary), FolderTable(summary), SizeTable(summary),
                                ColourTable(summary)};
  // A null `prices` means no estimate table at all, not an empty one.
  if (prices != nullptr) tables.push_back(EstimateTable(EstimatePrice(summary, *prices), *prices));
  return tables;
}

std::string TabSeparated(const std::vector<TextTable>& tables) {
  std::string out;
  const auto line = [&out](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out += '\t';
      out += EscapeField(cells[i]);
    }
    out += '\n';
  };
  for (const TextTable& table : tables) {
    // `out` is empty only before the first table, so the blank line comes between tables and never
    // at the start.
    if (!out.empty()) out += '\n';
    out += EscapeField(table.title) + '\n';
    line(table.headers);
    for (const auto& row : table.rows) line(row);
  }
  return out;
}

}  // namespace quorvel
