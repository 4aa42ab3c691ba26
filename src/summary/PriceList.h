// SPDX-License-Identifier: GPL-3.0-or-later
// A print shop's price list ("prices.ini") and the estimate it gives for a summary.
// Money is kept in integer units: prices in ten-thousandths of the currency unit, amounts
// in its minor units. Each estimate line is pages × price, rounded half up to a minor
// unit once; the total is the sum of the rounded lines, so the lines always add up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "summary/SummaryModel.h"
#include "table/FileColumn.h"

namespace quorvel {

inline constexpr std::string_view kPriceListFileName = "prices.ini";
inline constexpr std::uint64_t kPriceListMaxBytes = 64 * 1024;

// A price in ten-thousandths of the currency unit (0.035 is 350).
using Price = std::int64_t;
inline constexpr int kPriceDecimals = 4;

struct PriceList {
  std::string currency;
  int decimals = 2;  // digits of the minor unit: 2 for cents, 0 for yen
  // Per page, by NamedPaperSizes() index; nullopt: the "other" price applies.
  std::vector<std::optional<Price>> bw;
  std::vector<std::optional<Price>> colour;
  std::optional<Price> bwOther;
  std::optional<Price> colourOther;
  Price perFile = 0;
  Price perJob = 0;
};

struct PriceListResult {
  std::optional<PriceList> list;
  std::string problem;  // "prices.ini line 3: ..." when list is empty
};

// Reads a price list: a regular file of at most kPriceListMaxBytes, "key = value" lines,
// "#" or ";" comment lines, blank lines and "[section]" lines; unknown keys are ignored;
// a key given again takes its later value (as setup.ini's lines do); a UTF-8 byte order
// mark before the first line is passed over; the first bad line is refused with its number.
PriceListResult ReadPriceList(const std::string& path);
// The same rules over bytes in memory; `name` is how messages call the file.
PriceListResult ParsePriceList(std::string_view bytes, const std::string& name);

// "12.5" with up to kPriceDecimals decimals as a Price; nullopt when it is not one.
std::optional<Price> ParsePrice(std::string_view text);

struct EstimateLine {
  std::string item;            // "A4 colour", "Per counted file", "Per job"
  std::int64_t quantity = 0;   // pages or files
  std::optional<Price> price;  // nullopt: the list has no price for it
  std::int64_t amount = 0;     // minor units, 0 without a price
};

struct Estimate {
  std::vector<EstimateLine> lines;
  std::int64_t total = 0;  // minor units
  bool complete = true;    // every line had a price
  bool overflow = false;   // a figure passed 64 bits: no total is given
};

// The estimate line of the per-file fee: only files whose pages were counted are charged.
inline constexpr std::string_view kPerCountedFile = "Per counted file";

// Pages whose colour was not checked are priced as black and white, and pages whose
// size was not read as "other"; their lines say so. The per-file fee and the job fee are
// for the files whose pages were counted (status "Done").
Estimate EstimatePrice(const Summary& summary, const PriceList& prices);
// The summarised files whose pages were counted.
std::int64_t CountedFiles(const Summary& summary);

// pages × price rounded half up to minor units of `decimals` digits; false on overflow.
bool LineAmount(std::int64_t quantity, Price price, int decimals, std::int64_t& amount);

// Minor units as "1234.50" (with `decimals` digits), "C" locale, no grouping.
std::string FormatMoney(std::int64_t minorUnits, int decimals);
// A price as "0.035" (trailing zeros beyond the currency's decimals dropped).
std::string FormatPrice(Price price, int decimals);

}  // namespace quorvel
