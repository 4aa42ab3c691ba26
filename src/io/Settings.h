// SPDX-License-Identifier: GPL-3.0-or-later
// The settings and their file "setup.ini": key lines, CR LF, an option is on when its
// key line is there (NOCOUNTCACHE switches the count cache off). Reading only ever
// changes an option away from its default.
#pragma once

#include <string>
#include <string_view>

#include "support/PageFacts.h"

namespace quorvel {

class Host;

#ifdef _WIN32
inline constexpr std::string_view kDefaultAcrobatPath =
    "C:\\Program Files\\Adobe\\Acrobat 5.0\\Reader\\AcroRd32.exe";
#else
inline constexpr std::string_view kDefaultAcrobatPath = "/usr/bin/acroread";
#endif
inline constexpr std::string_view kSettingsFileName = "setup.ini";
inline constexpr std::string_view kNoCountCacheKey = "NOCOUNTCACHE";
inline constexpr std::string_view kSettingsWriteError = "Can't open setup.ini file.";

class Settings {
 public:
  int m_bValidate = 0;
  std::string m_strAcrobatPath{kDefaultAcrobatPath};
  int m_bAutoRemove = 0;
  int m_bAutoClearBulk = 0;

  // Page facts a count reads besides the number (keys READSIZES, CHECKCOLOUR; off
  // unless their line is there, so older files and older versions agree).
  int m_bReadSizes = 0;
  int m_bCheckColour = 0;
  FactsWanted WantedFacts() const {
    return (m_bReadSizes ? kFactSizes : 0u) | (m_bCheckColour ? kFactColour : 0u);
  }

  // "Remember counts of unchanged files": on unless the file says NOCOUNTCACHE, a key
  // that older versions pass over, so a file that never mentions it reads as before.
  int m_bRememberCounts = 1;

  // 0, or -2 when the file cannot be opened (the members then keep their values).
  int ReadSettings(const std::string& file = std::string(kSettingsFileName));
  // 0, or -2 after telling the user "Can't open setup.ini file.".
  int WriteSettings(Host& host, const std::string& file = std::string(kSettingsFileName)) const;

  // Applies one line of the file (without its line end).
  void ApplyLine(std::string_view line);
  // The whole file as written.
  std::string Serialize() const;
};

}  // namespace quorvel
