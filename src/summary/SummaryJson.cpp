// SPDX-License-Identifier: GPL-3.0-or-later
#include "summary/SummaryJson.h"

#include <cstdio>

#include "support/Utf8Text.h"
#include "support/CellNumber.h"

namespace quorvel {

namespace {

// Builds the summary's JSON text by appending to one string, front to back. A small writer places
// the commas: a single flag, `fresh_`, tells whether the next item is the first after an opening
// bracket or the value after a key. The writer keeps no stack of open brackets, so the caller must
// pair each Open with its Close and give each key one value. SummaryJson walks the summary through
// it section by section, and prices an estimate only when it is given a price list.
class Json {
 public:
  Json& Raw(std::string_view text) {
    out_ += text;
    return *this;
  }
  // Setting `fresh_` keeps the comma out between a key and its value:
  // Key("files").Int(3).Key("pages") gives "files":3,"pages": with one comma, before the second
  // key.
  Json& Key(std::string_view key) {
    Comma();
    out_ += JsonString(key);
    out_ += ':';
    fresh_ = true;
    return *this;
  }
  Json& Int(std::int64_t value) {
    Comma();
    out_ += FormatLong(value);
    return *this;
  }
  Json& Str(std::string_view value) {
    Comma();
    out_ += JsonString(value);
    return *this;
  }
  Json& Bool(bool value) {
    Comma();
    out_ += value ? "true" : "false";
    return *this;
  }
  Json& Open(char bracket) {
    Comma();
    out_ += bracket;
    fresh_ = true;
    return *this;
  }
  // Clearing `fresh_` matters for an empty list: after "[" and "]" it would still be true, and the
  // next key would follow without a comma.
  Json& Close(char bracket) {
    out_ += bracket;
    fresh_ = false;
    return *this;
  }
  std::string Take() { return std::move(out_); }

 private:
  void Comma() {
    if (!fresh_) out_ += ',';
    fresh_ = false;
  }
  std::string out_;
  bool fresh_ = true;
};

// Adds its keys to the object the caller has open, so the total and each folder share the same key
// names.
void TallyFields(Json& json, const Tally& t) {
  json.Key("files").Int(t.files).Key("pages").Int(t.pages);
  json.Key("a4_hundredths").Int(t.a4Hundredths).Key("a4").Str(FormatHundredths(t.a4Hundredths));
  json.Key("sized_pages").Int(t.sizedPages);
  json.Key("colour_pages").Int(t.colourPages).Key("bw_pages").Int(t.bwPages);
  json.Key("unchecked_pages").Int(t.uncheckedPages);
}

}  // namespace

std::string SummaryJson(const Summary& summary, const PriceList* prices) {
  Json json;
  json.Open('{');
  json.Key("total").Open('{');
  TallyFields(json, summary.total);
  json.Close('}');
  json.Key("sizes_read").Bool(summary.anySizes).Key("colour_read").Bool(summary.anyColour);

  json.Key("status").Open('[');
  for (const StatusSummary& line : summary.byStatus) {
    json.Open('{').Key("status").Str(line.status).Key("files").Int(line.files);
    json.Key("pages").Int(line.pages).Close('}');
  }
  json.Close(']');

  json.Key("folders").Open('[');
  for (const FolderSummary& folder : summary.folders) {
    // "parent" is an index into this same array, and -1 for the top folder; parents come before
    // their children.
    json.Open('{').Key("path").Str(folder.path).Key("parent").Int(folder.parent);
    json.Key("depth").Int(folder.depth);
    TallyFields(json, folder.total);
    json.Key("own_files").Int(folder.own.files).Key("own_pages").Int(folder.own.pages);
    json.Close('}');
  }
  json.Close(']');

  json.Key("sizes").Open('[');
  for (const SizeSummary& line : summary.bySize) {
    json.Open('{').Key("size").Str(line.name).Key("read").Bool(line.sizeIndex != kSizeNotRead);
    json.Key("orientation")
        .Str(line.orientation == Orientation::kPortrait ? "portrait" : "landscape");
    json.Key("pages").Int(line.pages).Key("colour_pages").Int(line.colourPages);
    json.Key("bw_pages").Int(line.bwPages).Key("unchecked_pages").Int(line.uncheckedPages);
    json.Close('}');
  }
  json.Close(']');

  json.Key("colour").Open('{');
  // Indexed by tier number: the order must follow the tier constants, with a key for each of the
  // kColourTierCount tiers.
  static constexpr const char* kTierKeys[] = {"bw", "up_to_5_percent", "up_to_20_percent",
                                              "above_20_percent", "unchecked"};
  for (int tier = 0; tier < kColourTierCount; ++tier) {
    json.Key(kTierKeys[tier]).Int(summary.byTier[static_cast<size_t>(tier)]);
  }
  json.Close('}');

  if (prices != nullptr) {
    const Estimate estimate = EstimatePrice(summary, *prices);
    json.Key("estimate").Open('{');
    json.Key("currency").Str(prices->currency).Key("decimals").Int(prices->decimals);
    json.Key("lines").Open('[');
    for (const EstimateLine& line : estimate.lines) {
      json.Open('{').Key("item").Str(line.item).Key("quantity").Int(line.quantity);
      // Without a price the amount is 0, which would read as free, so the price and amount keys
      // are left out. Five pages at 350 with 2 decimals come to 17.5, rounded to an amount_minor
      // of 18.
      if (line.price) {
        json.Key("price").Str(FormatPrice(*line.price, prices->decimals));
        json.Key("amount_minor").Int(line.amount);
        json.Key("amount").Str(FormatMoney(line.amount, prices->decimals));
      }
      json.Close('}');
    }
    json.Close(']');
    json.Key("complete").Bool(estimate.complete).Key("overflow").Bool(estimate.overflow);
    // After an overflow there is no valid sum, so scripts must expect both total keys to be
    // absent.
    if (!estimate.overflow) {
      json.Key("total_minor").Int(estimate.total);
      json.Key("total").Str(FormatMoney(estimate.total, prices->decimals));
    }
    json.Close('}');
  }
  json.Close('}');
  return json.Take() + '\n';
}

}  // namespace quorvel
