// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the price list reader: any bytes either load or are refused with a
// message that names the file, read from memory and from a file alike (the file up to its
// bound). A loaded list has a page price, a currency of at most 8 bytes without control
// characters, 0 to 4 decimals, and prices in range that read back from their written form.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "summary/PriceList.h"

namespace {

using quorvel::Price;
using quorvel::PriceList;

constexpr Price kMaxPrice = Price{1000000000} * 10000;

void RequirePrice(const std::optional<Price>& price) {
  if (!price) return;
  FUZZ_REQUIRE(*price >= 0 && *price < kMaxPrice);
  // Written with every decimal a price may have, it reads back the same.
  FUZZ_REQUIRE(quorvel::ParsePrice(quorvel::FormatPrice(*price, quorvel::kPriceDecimals)) == price);
}

void RequireLoaded(const PriceList& list) {
  FUZZ_REQUIRE(list.currency.size() <= 8);
  for (const char c : list.currency) {
    FUZZ_REQUIRE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  }
  FUZZ_REQUIRE(list.decimals >= 0 && list.decimals <= quorvel::kPriceDecimals);
  bool pagePrice = list.bwOther.has_value() || list.colourOther.has_value();
  for (const auto* prices : {&list.bw, &list.colour}) {
    for (const std::optional<Price>& price : *prices) {
      RequirePrice(price);
      pagePrice = pagePrice || price.has_value();
    }
  }
  FUZZ_REQUIRE(pagePrice);
  RequirePrice(list.bwOther);
  RequirePrice(list.colourOther);
  RequirePrice(list.perFile);
  RequirePrice(list.perJob);
}

bool SameList(const PriceList& a, const PriceList& b) {
  return a.currency == b.currency && a.decimals == b.decimals && a.bw == b.bw &&
         a.colour == b.colour && a.bwOther == b.bwOther && a.colourOther == b.colourOther &&
         a.perFile == b.perFile && a.perJob == b.perJob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const quorvel::fuzz::InputFile file("prices");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string name = "prices.ini";
  const quorvel::PriceListResult parsed = quorvel::ParsePriceList(bytes, name);
  FUZZ_REQUIRE(parsed.list.has_value() == parsed.problem.empty());
  if (parsed.list) {
    RequireLoaded(*parsed.list);
  } else {
    FUZZ_REQUIRE(parsed.problem.compare(0, name.size(), name) == 0);
  }

  file.Write(bytes);
  const quorvel::PriceListResult read = quorvel::ReadPriceList(file.Path());
  FUZZ_REQUIRE(read.list.has_value() == read.problem.empty());
  if (size > quorvel::kPriceListMaxBytes) {
    // Refused: as too large, or for a bad line before the bound.
    FUZZ_REQUIRE(!read.list.has_value());
  } else if (parsed.list) {
    FUZZ_REQUIRE(read.list.has_value() && SameList(*read.list, *parsed.list));
  } else {
    // The same refusal, naming the file by its path.
    FUZZ_REQUIRE(read.problem == file.Path() + parsed.problem.substr(name.size()));
  }
  return 0;
}
