// SPDX-License-Identifier: GPL-3.0-or-later
#include "summary/SummaryModel.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

#include "support/CellNumber.h"

namespace quorvel {

void Tally::Add(const Tally& other) {
  files += other.files;
  pages += other.pages;
  a4Hundredths += other.a4Hundredths;
  sizedPages += other.sizedPages;
  colourPages += other.colourPages;
  bwPages += other.bwPages;
  uncheckedPages += other.uncheckedPages;
}

const char* ColourTierName(int tier) {
  switch (tier) {
    case kTierBlackAndWhite: return "Black and white";
    case kTierUpTo5: return "Colour up to 5%";
    case kTierUpTo20: return "Colour 5% to 20%";
    case kTierAbove20: return "Colour above 20%";
    default: return "Not checked";
  }
}

std::string_view FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return path.size() > 1 ? path.substr(0, 1) : std::string_view{};
  return path.substr(0, slash);
}

std::string LexicalFolder(std::string_view folder) {
  const bool absolute = !folder.empty() && folder.front() == '/';
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at < folder.size()) {
    size_t end = folder.find('/', at);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view part = folder.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // "/.." is "/"
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

namespace {

// True when LexicalFolder would change `folder`: an empty, "." or ".." part, or a "/" at
// the end. Most folders are written plainly, and are then taken as they are; a folder
// without "." or "//" is found in two quick scans.
bool NeedsLexicalForm(std::string_view folder) {
  if (folder.size() <= 1) return folder == ".";
  if (folder.back() == '/' || folder.find("//") != std::string_view::npos) return true;
  for (size_t dot = folder.find('.'); dot != std::string_view::npos;
       dot = folder.find('.', dot + 1)) {
    if (dot > 0 && folder[dot - 1] != '/') continue;
    const size_t end = dot + 1 < folder.size() && folder[dot + 1] == '.' ? dot + 2 : dot + 1;
    if (end == folder.size() || folder[end] == '/') return true;
  }
  return false;
}

std::string CurrentFolder() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.c_str();
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

constexpr int kTierAreaLimits[] = {500, 2000};  // hundredths of a percent, inclusive

int TierOf(std::uint16_t areaHundredths) {
  if (areaHundredths <= kTierAreaLimits[0]) return kTierUpTo5;
  if (areaHundredths <= kTierAreaLimits[1]) return kTierUpTo20;
  return kTierAbove20;
}

// Builds the folder tree from the "" root down; folders are made parents first, so the
// index order is an order in which every parent comes before its children.
class FolderTree {
 public:
  FolderTree() { nodes_.push_back(Node{}); }

  // The node of the folder that holds `path`, by the folder's lexical form.
  int Find(std::string_view path) {
    const std::string_view folder = FolderOf(path);
    // Rows of one folder mostly come together: the last folder is asked first. (The view
    // is into a table cell, which stays as it is while the rows are added up.)
    if (lastIndex_ >= 0 && folder == lastFolder_) return lastIndex_;
    lastFolder_ = folder;
    (!folder.empty() && folder.front() == '/' ? anyAbsolute_ : anyRelative_) = true;
    // Every name in the index is in lexical form: a folder found there is one.
    if (const auto it = index_.find(folder); it != index_.end()) {
      lastIndex_ = it->second;
    } else {
      lastIndex_ = NeedsLexicalForm(folder) ? Ensure(LexicalFolder(folder)) : Ensure(folder);
    }
    return lastIndex_;
  }

  // Both absolute and relative names were found.
  bool Mixed() const { return anyAbsolute_ && anyRelative_; }

  // Moves the files of relative folders to the same folders under `base` (absolute, in
  // lexical form), so that all share the tree from "/".
  void PlaceRelativeUnder(const std::string& base) {
    const size_t count = nodes_.size();  // Ensure adds nodes on the way
    for (size_t i = 0; i < count; ++i) {
      const Node& node = nodes_[i];
      if ((!node.path.empty() && node.path.front() == '/') || node.own == Tally{}) continue;
      const Tally own = node.own;
      const int target = Ensure(LexicalFolder(base + "/" + node.path));
      nodes_[i].own = Tally{};
      nodes_[static_cast<size_t>(target)].own.Add(own);
    }
    // The relative folders, empty now, leave the tree.
    std::vector<int>& top = nodes_[0].children;
    top.erase(std::remove_if(top.begin(), top.end(),
                             [this](int child) {
                               return nodes_[static_cast<size_t>(child)].path.front() != '/';
                             }),
              top.end());
  }

  Tally& Own(int index) { return nodes_[static_cast<size_t>(index)].own; }

  // The folders from the deepest one that holds every file, parents first.
  std::vector<FolderSummary> Flatten() {
    int top = 0;
    while (nodes_[static_cast<size_t>(top)].children.size() == 1 &&
           nodes_[static_cast<size_t>(top)].own.files == 0) {
      top = nodes_[static_cast<size_t>(top)].children.front();
    }
    // Totals bottom up: children have higher indices than their parents.
    for (size_t i = nodes_.size(); i-- > 0;) {
      Node& node = nodes_[i];
      node.total.Add(node.own);
      if (i > 0) nodes_[static_cast<size_t>(node.parent)].total.Add(node.total);
    }
    std::vector<FolderSummary> out;
    std::vector<std::pair<int, int>> stack{{top, -1}};  // node, parent's index in out
    while (!stack.empty()) {
      const auto [index, parent] = stack.back();
      stack.pop_back();
      Node& node = nodes_[static_cast<size_t>(index)];
      FolderSummary folder;
      folder.path = node.path.empty() ? std::string(".") : node.path;
      folder.name = parent < 0 ? folder.path : node.name;
      folder.parent = parent;
      folder.depth = parent < 0 ? 0 : out[static_cast<size_t>(parent)].depth + 1;
      folder.own = node.own;
      folder.total = node.total;
      const int self = static_cast<int>(out.size());
      if (parent >= 0) out[static_cast<size_t>(parent)].children.push_back(self);
      out.push_back(std::move(folder));
      // Sub folders by name; pushed in reverse so the first name comes out first.
      std::vector<int> children = node.children;
      std::sort(children.begin(), children.end(), [this](int a, int b) {
        return nodes_[static_cast<size_t>(a)].name < nodes_[static_cast<size_t>(b)].name;
      });
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, self});
    }
    return out;
  }

 private:
  struct Node {
    std::string path;
    std::string name;
    int parent = -1;
    std::vector<int> children;
    Tally own;
    Tally total;
  };

  int Ensure(std::string_view folder) {
    if (folder.empty()) return 0;
    if (const auto it = index_.find(folder); it != index_.end()) return it->second;
    const int parent = Ensure(FolderOf(folder));
    Node node;
    node.path = std::string(folder);
    const size_t slash = folder.rfind('/');
    node.name = slash == std::string_view::npos || folder.size() == 1
                    ? std::string(folder)
                    : std::string(folder.substr(slash + 1));
    node.parent = parent;
    const int index = static_cast<int>(nodes_.size());
    nodes_.push_back(std::move(node));
    nodes_[static_cast<size_t>(parent)].children.push_back(index);
    index_.emplace(std::string(folder), index);
    return index;
  }

  std::vector<Node> nodes_;
  // Found by string_view: a lookup makes no string.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, int, Hash, std::equal_to<>> index_;
  std::string_view lastFolder_;
  int lastIndex_ = -1;
  bool anyAbsolute_ = false;
  bool anyRelative_ = false;
};

// Size lines: the named sizes in a fixed array, others by name.
class SizeTable {
 public:
  SizeTable() : named_(NamedPaperSizes().size() * 2) {}

  SizeSummary& Line(int sizeIndex, double widthPt, double heightPt, Orientation orientation) {
    if (sizeIndex >= 0) {
      SizeSummary& line = named_[static_cast<size_t>(sizeIndex) * 2 + Slot(orientation)];
      line.sizeIndex = sizeIndex;
      line.orientation = orientation;
      return line;
    }
    SizeSummary& line = others_[{PaperSizeName(widthPt, heightPt), Slot(orientation)}];
    line.sizeIndex = -1;
    line.orientation = orientation;
    return line;
  }
  SizeSummary& NotRead() {
    notRead_.sizeIndex = kSizeNotRead;
    return notRead_;
  }

  std::vector<SizeSummary> Lines() const {
    std::vector<SizeSummary> out;
    const auto names = NamedPaperSizes();
    for (const SizeSummary& line : named_) {
      if (line.pages == 0) continue;
      out.push_back(line);
      out.back().name = std::string(names[static_cast<size_t>(line.sizeIndex)].name);
    }
    for (const auto& [key, line] : others_) {
      out.push_back(line);
      out.back().name = key.first;
    }
    if (notRead_.pages > 0) {
      out.push_back(notRead_);
      out.back().name = "Size not read";
    }
    return out;
  }

 private:
  static size_t Slot(Orientation orientation) {
    return orientation == Orientation::kPortrait ? 0 : 1;
  }
  std::vector<SizeSummary> named_;
  std::map<std::pair<std::string, size_t>, SizeSummary> others_;
  SizeSummary notRead_;
};

// Counts the entries of an ascending list that fall in [first, last], moving `at` on.
std::int64_t CountInRange(const std::vector<std::int64_t>& pages, size_t& at, std::int64_t first,
                          std::int64_t last) {
  while (at < pages.size() && pages[at] < first) ++at;
  const size_t begin = at;
  while (at < pages.size() && pages[at] <= last) ++at;
  return static_cast<std::int64_t>(at - begin);
}

// One row's figures, and its pages added to the size and tier tables.
Tally RowTally(std::int64_t pages, const PageFacts* facts, SizeTable& sizes,
               std::array<std::int64_t, kColourTierCount>& tiers) {
  Tally tally;
  tally.files = 1;
  tally.pages = pages;
  const bool colourRead = facts != nullptr && facts->colourRead;
  if (colourRead) {
    tally.colourPages = static_cast<std::int64_t>(facts->colourPages.size());
    const auto unknown = static_cast<std::int64_t>(facts->unknownPages.size());
    tally.colourPages = std::min(tally.colourPages, pages);
    tally.uncheckedPages = std::min(unknown, pages - tally.colourPages);
    tally.bwPages = pages - tally.colourPages - tally.uncheckedPages;
    // Each colour page the file has is in one tier (so the tiers add up to the pages): a
    // colour page without its share is taken as the costliest tier.
    for (size_t i = 0; i < static_cast<size_t>(tally.colourPages); ++i) {
      const std::uint16_t area =
          i < facts->colourAreaHundredths.size() ? facts->colourAreaHundredths[i] : 10000;
      ++tiers[static_cast<size_t>(TierOf(area))];
    }
  } else {
    tally.uncheckedPages = pages;
  }
  tiers[kTierBlackAndWhite] += tally.bwPages;
  tiers[kTierUnchecked] += tally.uncheckedPages;

  std::int64_t sized = 0;
  if (facts != nullptr && facts->sizesRead) {
    double area = 0;
    size_t colourAt = 0;
    size_t unknownAt = 0;
    for (const SizeRun& run : facts->sizes) {
      if (run.last < run.first) continue;
      const std::int64_t count = run.last - run.first + 1;
      area += run.widthPt * run.heightPt * static_cast<double>(count);
      SizeSummary& line =
          sizes.Line(MatchPaperSize(run.widthPt, run.heightPt), run.widthPt, run.heightPt,
                     PageOrientation(run.widthPt, run.heightPt, run.rotation));
      line.pages += count;
      if (colourRead) {
        const std::int64_t colour = CountInRange(facts->colourPages, colourAt, run.first, run.last);
        const std::int64_t unknown =
            CountInRange(facts->unknownPages, unknownAt, run.first, run.last);
        line.colourPages += colour;
        line.uncheckedPages += unknown;
        line.bwPages += count - colour - unknown;
      } else {
        line.uncheckedPages += count;
      }
      sized += count;
    }
    tally.a4Hundredths = A4EquivalentHundredths(area);
    tally.sizedPages = sized;
  }
  // Pages no size run covers (or all, when sizes were not read).
  if (const std::int64_t rest = pages - sized; rest > 0) {
    SizeSummary& line = sizes.NotRead();
    line.pages += rest;
    if (sized == 0) {
      line.colourPages += tally.colourPages;
      line.bwPages += tally.bwPages;
      line.uncheckedPages += tally.uncheckedPages;
    } else {
      line.uncheckedPages += rest;
    }
  }
  return tally;
}

}  // namespace

namespace {

// `currentFolder` is asked only when both absolute and relative names are there.
Summary SummariseIn(const FileTable& table, const std::function<std::string()>& currentFolder) {
  Summary summary;
  FolderTree folders;
  SizeTable sizes;
  int lastStatus = -1;
  for (int row = 0; row < table.RowCount(); ++row) {
    if (table.GetCellText(row, kColumnUse) != kUseYes) continue;
    const std::int64_t pages = std::max<long>(0, AtoiCell(table.GetCellText(row, kColumnPages)));
    const PageFacts* facts = table.GetFacts(row);
    summary.anySizes = summary.anySizes || (facts != nullptr && facts->sizesRead);
    summary.anyColour = summary.anyColour || (facts != nullptr && facts->colourRead);
    if (pages > 0 && (facts == nullptr || !facts->sizesRead)) ++summary.filesWithoutSizes;
    if (pages > 0 && (facts == nullptr || !facts->colourRead)) ++summary.filesWithoutColour;
    const Tally tally = RowTally(pages, facts, sizes, summary.byTier);
    summary.total.Add(tally);
    folders.Own(folders.Find(table.GetCellText(row, kColumnFilename))).Add(tally);

    const std::string& status = table.GetCellText(row, kColumnStatus);
    if (lastStatus < 0 || summary.byStatus[static_cast<size_t>(lastStatus)].status != status) {
      const auto it = std::find_if(summary.byStatus.begin(), summary.byStatus.end(),
                                   [&](const StatusSummary& s) { return s.status == status; });
      if (it == summary.byStatus.end()) {
        summary.byStatus.push_back({status, 0, 0});
        lastStatus = static_cast<int>(summary.byStatus.size()) - 1;
      } else {
        lastStatus = static_cast<int>(it - summary.byStatus.begin());
      }
    }
    StatusSummary& line = summary.byStatus[static_cast<size_t>(lastStatus)];
    ++line.files;
    line.pages += pages;
  }
  // Relative names alone stay relative, as they were typed; beside absolute ones they are
  // taken in the current folder. A current folder that cannot be read leaves them apart.
  if (folders.Mixed()) {
    const std::string base = currentFolder();
    if (!base.empty() && base.front() == '/') folders.PlaceRelativeUnder(LexicalFolder(base));
  }
  summary.folders = folders.Flatten();
  summary.bySize = sizes.Lines();
  return summary;
}

}  // namespace

Summary Summarise(const FileTable& table) { return SummariseIn(table, CurrentFolder); }

Summary Summarise(const FileTable& table, const std::string& currentFolder) {
  return SummariseIn(table, [&currentFolder] { return currentFolder; });
}

}  // namespace quorvel
