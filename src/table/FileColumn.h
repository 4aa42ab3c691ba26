// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed column indices and status words of the file table. Header drags in the view
// change the display order only; code always addresses cells by these indices.
#pragma once

#include <array>
#include <string_view>

namespace quorvel {

enum FileColumn : int {
  kColumnUse = 0,
  kColumnFilename = 1,
  kColumnFileSize = 2,
  kColumnStatus = 3,
  kColumnPages = 4,
  kColumnCreated = 5,
  kColumnModified = 6,
};
inline constexpr int kColumnCount = 7;

struct ColumnInfo {
  std::string_view header;
  int width;
};
inline constexpr std::array<ColumnInfo, kColumnCount> kColumns{{
    {"Use", 45},
    {"Filename", 260},
    {"FileSize", 70},
    {"Status", 90},
    {"Pages", 75},
    {"Created", 120},
    {"Modified", 120},
}};

inline constexpr std::string_view kUseYes = "Yes";
inline constexpr std::string_view kUseNo = "No";

inline constexpr std::string_view kStatusReady = "Ready.";
inline constexpr std::string_view kStatusProcessing = "Processing";
inline constexpr std::string_view kStatusDone = "Done";
inline constexpr std::string_view kStatusInvalid = "Invalid";
inline constexpr std::string_view kStatusCorrupt = "Corrupt";
inline constexpr std::string_view kStatusReadError = "Read Error";

// What the Pages cell holds when the Reader rejected a counted file.
inline constexpr std::string_view kPagesInvalid = "Invalid";

}  // namespace quorvel
