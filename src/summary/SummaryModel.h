// SPDX-License-Identifier: GPL-3.0-or-later
// The table's rows added up the ways a customer asks for them: by status, by folder (every
// level, each folder's figures the sum of its own files and its sub folders), by paper
// size and orientation, and by colour tier. One pass over the rows, 64-bit sums; the
// page facts are used when a row carries them, and the figures they feed stay zero when
// none does.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/PaperSizes.h"
#include "table/FileTable.h"

namespace quorvel {

// What a group of files adds up to. colourPages + bwPages + uncheckedPages == pages:
// pages of files whose colour was not read, and pages the checker could not decide, are
// "unchecked". a4Hundredths is the sum of the files' rounded figures (files whose sizes
// were read); sizedPages are their pages.
struct Tally {
  std::int64_t files = 0;
  std::int64_t pages = 0;
  std::int64_t a4Hundredths = 0;
  std::int64_t sizedPages = 0;
  std::int64_t colourPages = 0;
  std::int64_t bwPages = 0;
  std::int64_t uncheckedPages = 0;

  void Add(const Tally& other);
  bool operator==(const Tally&) const = default;
};

// Files are grouped by their folder's name in its lexical form (LexicalFolder): "./a.pdf"
// and "a.pdf" share a folder, as do "/d//x/a.pdf" and "/d/x/../x/b.pdf". Links are not
// followed and the disk is not asked. Relative names stay relative unless absolute names
// are summarised too; they are then taken in the current folder.
struct FolderSummary {
  std::string path;  // "/data/box 1"; the top folder's path is the files' common folder
  std::string name;  // the last part ("box 1"), or the whole path at the top
  int parent = -1;   // index in Summary::folders; -1 for the top
  int depth = 0;     // 0 for the top
  std::vector<int> children;
  Tally own;    // the files directly in the folder
  Tally total;  // own + every sub folder's total
};

struct StatusSummary {
  std::string status;  // the Status cell ("Done", "Corrupt", ...)
  std::int64_t files = 0;
  std::int64_t pages = 0;
};

// Pages of one size class and orientation. sizeIndex is the index in NamedPaperSizes(),
// or -1 for a size outside it (`name` then gives its sides), or -2 for pages whose size
// was not read.
struct SizeSummary {
  int sizeIndex = -1;
  std::string name;
  Orientation orientation = Orientation::kPortrait;
  std::int64_t pages = 0;
  std::int64_t colourPages = 0;
  std::int64_t bwPages = 0;
  std::int64_t uncheckedPages = 0;
};
inline constexpr int kSizeNotRead = -2;

// Colour pages by the share of their surface in colour.
enum ColourTier : int {
  kTierBlackAndWhite = 0,
  kTierUpTo5 = 1,    // up to 5 %
  kTierUpTo20 = 2,   // above 5 %, up to 20 %
  kTierAbove20 = 3,  // above 20 %
  kTierUnchecked = 4,
};
inline constexpr int kColourTierCount = 5;
const char* ColourTierName(int tier);

struct Summary {
  Tally total;                          // the summarised rows
  std::vector<StatusSummary> byStatus;  // in order of first appearance
  std::vector<FolderSummary> folders;   // parents before children; [0] is the top
  std::vector<SizeSummary> bySize;      // named sizes in table order, then others, then not read
  std::array<std::int64_t, kColourTierCount> byTier{};
  bool anySizes = false;   // some row's sizes were read
  bool anyColour = false;  // some row's colour was read
  // Files with pages whose sizes, or colour, were not read.
  std::int64_t filesWithoutSizes = 0;
  std::int64_t filesWithoutColour = 0;
};

// Every row with Use "Yes" (the rows the reports hold). A row's pages are its Pages cell
// read by the atoi rule (a negative reads as 0).
Summary Summarise(const FileTable& table);
// The same, with relative names taken in `currentFolder` (absolute) when absolute names
// are there too.
Summary Summarise(const FileTable& table, const std::string& currentFolder);

// The folder that holds `path` ("" for a bare name, "/" for a file at the root).
std::string_view FolderOf(std::string_view path);

// `folder` without empty and "." parts, each "name/.." pair taken away ("/.." is "/"), and
// no "/" at the end: "./a//b/../c" is "a/c", "." is "". Only the text is read.
std::string LexicalFolder(std::string_view folder);

}  // namespace quorvel
