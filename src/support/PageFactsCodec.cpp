// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PageFactsCodec.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quorvel {

namespace {

// Both ends are the same program on the same machine: native byte order.
template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  bool Get(T& value) {
    // used_ never exceeds the size, so the subtraction cannot wrap. A failed Get leaves `value`
    // and the position as they were.
    if (bytes_.size() - used_ < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data() + used_, sizeof(T));
    used_ += sizeof(T);
    return true;
  }
  // A count of items of `itemSize` bytes each that the remaining bytes can hold.
  bool GetCount(std::size_t itemSize, std::uint32_t& count) {
    // Dividing what remains avoids the overflow that count * itemSize could bring, and it keeps
    // the decoder's reserve calls in proportion to the input: 100 bytes left allow at most 2 runs
    // of 34.
    return Get(count) && count <= (bytes_.size() - used_) / itemSize;
  }
  bool AtEnd() const { return used_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t used_ = 0;
};

constexpr unsigned char kSizesRead = 1;
constexpr unsigned char kColourRead = 2;
// One run as EncodePageFacts puts it, field by field without padding: width, height, rotation,
// first and last, 34 bytes in all. A change to the fields written must be made here too.
constexpr std::size_t kRunBytes = 8 + 8 + 2 + 8 + 8;

bool ValidSide(double side) { return std::isfinite(side) && side >= 0 && side <= kMaxPageSidePt; }

// Reads a list of pages; `sound` turns false when they are not ascending from 1 (or go
// past `last`, when it is not negative).
bool GetPageList(Reader& in, std::vector<std::int64_t>& pages, std::int64_t last, bool& sound) {
  std::uint32_t count = 0;
  if (!in.GetCount(sizeof(std::int64_t), count)) return false;
  pages.reserve(count);
  // Starting from 0 lets one test catch zero, negative and repeated pages as well as falling ones.
  std::int64_t previous = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int64_t page = 0;
    if (!in.Get(page)) return false;
    // Reading goes on after an unsound page, so that the reader stands at the next field and the
    // sizes can still be used.
    if (page <= previous || (last >= 0 && page > last)) sound = false;
    pages.push_back(page);
    previous = page;
  }
  return true;
}

}  // namespace

// Writes the fields in the order DecodePageFacts reads them, so the two must change together.
// Facts without sizes or pages take 22 bytes: version 1, flags 1, statedCount 8 and three counts
// of 4.
std::string EncodePageFacts(const PageFacts& facts) {
  std::string out;
  out.push_back(static_cast<char>(kFactsCodecVersion));
  out.push_back(
      static_cast<char>((facts.sizesRead ? kSizesRead : 0) | (facts.colourRead ? kColourRead : 0)));
  Put(out, facts.statedCount);
  Put(out, static_cast<std::uint32_t>(facts.sizes.size()));
  for (const SizeRun& run : facts.sizes) {
    Put(out, run.widthPt);
    Put(out, run.heightPt);
    Put(out, static_cast<std::uint16_t>(run.rotation));
    Put(out, run.first);
    Put(out, run.last);
  }
  Put(out, static_cast<std::uint32_t>(facts.colourPages.size()));
  for (std::int64_t page : facts.colourPages) Put(out, page);
  Put(out, static_cast<std::uint32_t>(facts.unknownPages.size()));
  for (std::int64_t page : facts.unknownPages) Put(out, page);
  // One share per colour page; the count is implied.
  for (size_t i = 0; i < facts.colourPages.size(); ++i) {
    // A missing share is written as 0, because the decoder reads exactly one per colour page.
    Put(out,
        i < facts.colourAreaHundredths.size() ? facts.colourAreaHundredths[i] : std::uint16_t{0});
  }
  return out;
}

// Tells two kinds of bad input apart. Bytes that do not parse (cut short, another version, unknown
// flags, some left over) give nullopt whatever `unsound` says. Facts that parse but contradict
// themselves or `pages` only mark the sizes or the colours, and `unsound` decides at the end
// whether that refuses everything or drops the marked part. A negative `pages` means there is no
// count to check against.
std::optional<PageFacts> DecodePageFacts(std::string_view bytes, UnsoundFact unsound,
                                         std::int64_t pages) {
  if (bytes.size() > kMaxEncodedFacts) return std::nullopt;
  Reader in(bytes);
  unsigned char version = 0, flags = 0;
  if (!in.Get(version) || version != kFactsCodecVersion) return std::nullopt;
  if (!in.Get(flags) || (flags & ~(kSizesRead | kColourRead)) != 0) return std::nullopt;
  PageFacts facts;
  facts.sizesRead = (flags & kSizesRead) != 0;
  facts.colourRead = (flags & kColourRead) != 0;
  // Any number: a root may state a negative /Count, and the leaves still count.
  if (!in.Get(facts.statedCount)) return std::nullopt;
  std::uint32_t runs = 0;
  if (!in.GetCount(kRunBytes, runs)) return std::nullopt;
  bool sizesSound = runs == 0 || facts.sizesRead;
  facts.sizes.reserve(runs);
  // Runs must join from page 1 without gap or overlap: after 1..3 the next has to start at 4. The
  // test for the largest number stands before lastPage + 1, which would overflow there.
  std::int64_t lastPage = 0;
  for (std::uint32_t i = 0; i < runs; ++i) {
    SizeRun run;
    std::uint16_t rotation = 0;
    if (!in.Get(run.widthPt) || !in.Get(run.heightPt) || !in.Get(rotation) || !in.Get(run.first) ||
        !in.Get(run.last)) {
      return std::nullopt;
    }
    // No page follows the largest page number.
    if (!ValidSide(run.widthPt) || !ValidSide(run.heightPt) || rotation % 90 != 0 ||
        rotation >= 360 || lastPage == std::numeric_limits<std::int64_t>::max() ||
        run.first != lastPage + 1 || run.last < run.first) {
      sizesSound = false;
    }
    run.rotation = rotation;
    lastPage = run.last;
    facts.sizes.push_back(run);
  }
  // Comparing the last page is enough, since sound runs leave no gaps.
  if (facts.sizesRead && pages >= 0 && lastPage != pages) sizesSound = false;
  bool colourSound = true;
  if (!GetPageList(in, facts.colourPages, pages, colourSound) ||
      !GetPageList(in, facts.unknownPages, pages, colourSound)) {
    return std::nullopt;
  }
  if (!facts.colourRead && (!facts.colourPages.empty() || !facts.unknownPages.empty())) {
    colourSound = false;
  }
  facts.colourAreaHundredths.reserve(facts.colourPages.size());
  for (size_t i = 0; i < facts.colourPages.size(); ++i) {
    std::uint16_t share = 0;
    if (!in.Get(share)) return std::nullopt;
    if (share > 10000) colourSound = false;
    facts.colourAreaHundredths.push_back(share);
  }
  if (!in.AtEnd()) return std::nullopt;
  if (sizesSound && colourSound) return facts;
  if (unsound == UnsoundFact::kRefuse) return std::nullopt;
  if (!sizesSound) {
    facts.sizesRead = false;
    facts.sizes.clear();
  }
  if (!colourSound) {
    facts.colourRead = false;
    facts.colourPages.clear();
    facts.unknownPages.clear();
    facts.colourAreaHundredths.clear();
  }
  return facts;
}

}  // namespace quorvel
