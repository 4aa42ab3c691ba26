// SPDX-License-Identifier: GPL-3.0-or-later
#include "summary/PriceList.h"

#include <algorithm>
#include <cstdio>

#include "io/LineReader.h"

namespace quorvel {

namespace {

// Prices past a billion currency units are a typing error, and keep every product of a
// price and a 64-bit page count checkable.
constexpr Price kMaxPrice = Price{1000000000} * 10000;
// Counted in bytes, not characters: a euro sign takes 3 in UTF-8, so two fit and three do not. The
// refusal message spells the number out and must change with it.
constexpr std::size_t kMaxCurrencyBytes = 8;

// Returns a view into the same bytes, so the result lives no longer than the caller's line. Text
// of blanks alone becomes empty.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A carriage return is dropped at the end only, which covers files with CR LF line ends.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Folds ASCII letters alone, whatever the locale: "BW" equals "bw", while bytes outside A to Z
// must match exactly.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Gives 1 for 0 digits. Callers pass at most kPriceDecimals, far from overflow.
std::int64_t PowerOfTen(int digits) {
  std::int64_t value = 1;
  for (int i = 0; i < digits; ++i) value *= 10;
  return value;
}

std::string KnownSizes() {
  std::string out;
  for (const PaperSize& size : NamedPaperSizes()) out += std::string(size.name) + ", ";
  return out + "other";
}

// Collects one price list: Line is called for each line in file order, then Finish once. A key
// given twice keeps its later value. After a refused line the caller drops the parser, so a
// half-read list does not get out.
class Parser {
 public:
  explicit Parser(std::string name) : name_(std::move(name)) {
    // One slot per named paper size, in the same order. Line and EstimatePrice use a size's index
    // here without a range check, so the lengths must agree.
    list_.bw.resize(NamedPaperSizes().size());
    list_.colour.resize(NamedPaperSizes().size());
  }

  // "" or the reason line `number` is refused.
  std::string Line(std::string_view raw, int number) {
    const std::string_view line = Trim(raw);
    // Blank lines, comments and section headings in brackets count as accepted, so an INI-style
    // heading has no effect on the keys below it.
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') return {};
    // The first "=" splits the line; later ones belong to the value.
    const size_t equals = line.find('=');
    const std::string where = name_ + " line " + std::to_string(number) + ": ";
    if (equals == std::string_view::npos) {
      return where + "no \"=\" (a line is \"key = value\", a comment starts with \"#\")";
    }
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (SameWord(key, "currency")) {
      if (value.size() > kMaxCurrencyBytes) {
        return where + "the currency symbol is longer than 8 bytes";
      }
      for (const char c : value) {
        // The cast matters where char is signed: bytes of a UTF-8 symbol would be negative there
        // and count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          return where + "the currency symbol holds a control character";
        }
      }
      list_.currency = std::string(value);
      return {};
    }
    if (SameWord(key, "decimals")) {
      if (value.size() != 1 || value[0] < '0' || value[0] > '0' + kPriceDecimals) {
        return where + "decimals needs a digit from 0 to 4, not \"" + std::string(value) + "\"";
      }
      list_.decimals = value[0] - '0';
      return {};
    }
    // Without a dot, find gives npos and family is the whole key, so a bare "bw" matches the
    // family too. The test below therefore also asks for the dot.
    const size_t dot = key.find('.');
    const std::string_view family = key.substr(0, dot);
    const bool bw = SameWord(family, "bw");
    const bool colour = SameWord(family, "colour") || SameWord(family, "color");
    const bool file = SameWord(key, "file");
    const bool job = SameWord(key, "job");
    // Unknown keys are passed over before their value is looked at, so it need not be a price.
    if (!((bw || colour) && dot != std::string_view::npos) && !file && !job) return {};

    const std::optional<Price> price = ParsePrice(value);
    if (!price) {
      return where + "\"" + std::string(key) +
             "\" needs a price such as 0.05 (digits, at most 4 decimals, below 1000000000), "
             "not \"" +
             std::string(value) + "\"";
    }
    if (file) {
      list_.perFile = *price;
      return {};
    }
    if (job) {
      list_.perJob = *price;
      return {};
    }
    pagePrices_ = true;
    // Blanks around the dot are not trimmed: "bw. A4" asks for a size " A4" and is refused.
    const std::string_view size = key.substr(dot + 1);
    if (SameWord(size, "other")) {
      (bw ? list_.bwOther : list_.colourOther) = *price;
      return {};
    }
    const auto sizes = NamedPaperSizes();
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (SameWord(size, sizes[i].name)) {
        (bw ? list_.bw : list_.colour)[i] = *price;
        return {};
      }
    }
    // Unlike an unknown key, an unknown size is an error; passed over, a mistyped size would
    // quietly be charged at the "other" price.
    return where + "no paper size \"" + std::string(size) + "\" (sizes: " + KnownSizes() + ")";
  }

  // Moves the list out, so it is called once. Prices per file or per job are not enough without a
  // page price.
  PriceListResult Finish() {
    if (!pagePrices_) {
      return {std::nullopt, name_ + ": no page price (a line such as \"bw.A4 = 0.05\")"};
    }
    return {std::move(list_), {}};
  }

 private:
  std::string name_;
  PriceList list_;
  bool pagePrices_ = false;
};

// Stops at the first refused line and returns its reason without a list. The number counts blank
// and comment lines too, so it matches what an editor shows.
template <typename Reader>
PriceListResult ParseLines(Reader& reader, const std::string& name) {
  Parser parser(name);
  std::string line;
  int number = 0;
  while (reader.Next(line)) {
    ++number;
    // The byte order mark Windows editors put before the first line is no part of it.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (std::string problem = parser.Line(line, number); !problem.empty()) {
      return {std::nullopt, std::move(problem)};
    }
  }
  // The loop also ends when reading fails, so this comes before Finish; otherwise the part read so
  // far could pass for a whole price list.
  if (reader.Failed()) {
    return {std::nullopt, reader.BoundReached()
                              ? name + " is larger than 64 KiB: not a price list"
                              : "reading " + name + " ended early (a read error)"};
  }
  return parser.Finish();
}

}  // namespace

// Reads a price into ten-thousandths: "0.05" has fraction 5 and 2 digits, so 5 * 100 gives 500.
// ".5" and "5." are accepted; an empty text, a lone ".", a sign or a blank is not.
std::optional<Price> ParsePrice(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Price whole = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    whole = whole * 10 + (text[i] - '0');
    // Checked after each digit, so a long run of digits is refused before whole can overflow.
    if (whole * 10000 >= kMaxPrice) return std::nullopt;
  }
  const bool wholeDigits = i > 0;
  Price fraction = 0;
  int digits = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (++digits > kPriceDecimals) return std::nullopt;
      fraction = fraction * 10 + (text[i] - '0');
    }
  }
  if (i != text.size() || (!wholeDigits && digits == 0)) return std::nullopt;
  return whole * 10000 + fraction * PowerOfTen(kPriceDecimals - digits);
}

// Parses bytes already in memory; the name appears in messages and opens nothing.
PriceListResult ParsePriceList(std::string_view bytes, const std::string& name) {
  LineReader reader(bytes);
  return ParseLines(reader, name);
}

PriceListResult ReadPriceList(const std::string& path) {
  LineReaderLimits limits;
  // One byte more tells a larger file from one at the bound.
  limits.maxBytes = kPriceListMaxBytes + 1;
  LineReader reader(path, limits);
  if (!reader.IsOpen()) {
    return {std::nullopt, "can't read price list " + path + " (it must be a regular file)"};
  }
  return ParseLines(reader, path);
}

// Multiplies, then rounds to the currency's smallest unit. With 2 decimals the divisor is 100: 3
// pages at 0.055 (550) give 1650, plus 50 is 1700, and the amount is 17. On overflow it returns
// false and leaves amount as it was.
bool LineAmount(std::int64_t quantity, Price price, int decimals, std::int64_t& amount) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(quantity, price, &product)) return false;
  const std::int64_t divisor = PowerOfTen(kPriceDecimals - decimals);
  // Half up: quantities and prices are never negative.
  if (__builtin_add_overflow(product, divisor / 2, &product)) return false;
  amount = product / divisor;
  return true;
}

std::string FormatMoney(std::int64_t minorUnits, int decimals) {
  char text[48];
  if (decimals == 0) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(minorUnits));
  } else {
    const std::int64_t unit = PowerOfTen(decimals);
    // The remainder is padded to the full number of decimals: 5 with 2 decimals prints "0.05", not
    // "0.5".
    std::snprintf(text, sizeof text, "%lld.%0*lld", static_cast<long long>(minorUnits / unit),
                  decimals, static_cast<long long>(minorUnits % unit));
  }
  return text;
}

// Shows all decimals that matter, even past the currency's own: with 2 decimals, 500 becomes
// "0.0500" and then "0.05", while 550 stays "0.055".
std::string FormatPrice(Price price, int decimals) {
  std::string text = FormatMoney(price, kPriceDecimals);
  // Zeros past the currency's own decimals say nothing.
  const size_t keep = text.size() - static_cast<size_t>(kPriceDecimals - decimals);
  while (text.size() > keep && text.back() == '0') text.pop_back();
  // With 0 decimals the zeros can go right up to the point: "5.0000" becomes "5." and then "5".
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Merges the size lines into classes by name, in the order first met, then prices each class and
// adds the fees. The total covers priced lines only when complete is false, and is not usable when
// overflow is true.
Estimate EstimatePrice(const Summary& summary, const PriceList& prices) {
  Estimate estimate;
  // A line without a price, or one that overflows, is still listed. Its amount stays 0 when there
  // is no price or the product does not fit.
  const auto add = [&](std::string item, std::int64_t quantity, std::optional<Price> price) {
    if (quantity <= 0) return;
    EstimateLine line{std::move(item), quantity, price, 0};
    if (!price) {
      estimate.complete = false;
    } else if (!LineAmount(quantity, *price, prices.decimals, line.amount) ||
               __builtin_add_overflow(estimate.total, line.amount, &estimate.total)) {
      estimate.overflow = true;
    }
    estimate.lines.push_back(std::move(line));
  };
  // Orientation does not change a price: one line per size class and kind of page.
  struct Pages {
    int sizeIndex;
    std::int64_t bw = 0, colour = 0, unchecked = 0;
  };
  std::vector<std::pair<std::string, Pages>> classes;
  for (const SizeSummary& line : summary.bySize) {
    auto it = std::find_if(classes.begin(), classes.end(),
                           [&](const auto& c) { return c.first == line.name; });
    if (it == classes.end()) {
      classes.push_back({line.name, Pages{line.sizeIndex}});
      // push_back may move the elements, so the iterator is taken anew.
      it = classes.end() - 1;
    }
    it->second.bw += line.bwPages;
    it->second.colour += line.colourPages;
    it->second.unchecked += line.uncheckedPages;
  }
  for (const auto& [name, pages] : classes) {
    const bool named = pages.sizeIndex >= 0;
    // A named size without a price of its own takes the "other" price. If that is missing too, the
    // result is empty and add marks the estimate incomplete.
    const std::optional<Price> bw = named && prices.bw[static_cast<size_t>(pages.sizeIndex)]
                                        ? prices.bw[static_cast<size_t>(pages.sizeIndex)]
                                        : prices.bwOther;
    const std::optional<Price> colour = named && prices.colour[static_cast<size_t>(pages.sizeIndex)]
                                            ? prices.colour[static_cast<size_t>(pages.sizeIndex)]
                                            : prices.colourOther;
    const std::string label = pages.sizeIndex == kSizeNotRead ? "Size not read (as other)" : name;
    add(label + " black and white", pages.bw, bw);
    add(label + " colour", pages.colour, colour);
    add(label + " not checked for colour (as black and white)", pages.unchecked, bw);
  }
  // A file is charged for when its pages were counted: one that could not be read, is
  // not a PDF file or was refused by the parser cost the shop nothing to print.
  const std::int64_t counted = CountedFiles(summary);
  if (prices.perFile > 0) add(std::string(kPerCountedFile), counted, prices.perFile);
  // An estimate of nothing costs nothing: no job fee without a counted file.
  if (prices.perJob > 0 && counted > 0) add("Per job", 1, prices.perJob);
  return estimate;
}

// Adds up every line with the done status, so it does not depend on there being just one.
// EstimatePrice bases both the file charge and the job fee on it.
std::int64_t CountedFiles(const Summary& summary) {
  std::int64_t counted = 0;
  for (const StatusSummary& line : summary.byStatus) {
    if (line.status == kStatusDone) counted += line.files;
  }
  return counted;
}

}  // namespace quorvel
