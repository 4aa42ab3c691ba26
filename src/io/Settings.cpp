// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/Settings.h"

#include <cstdio>
#include <vector>

#include "io/AtomicFile.h"
#include "io/LineReader.h"
#include "platform/Host.h"

namespace quorvel {

namespace {

// Tokens between ';' separators; runs of separators count as one, like strtok.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ';') ++i;
    if (i == line.size()) break;
    size_t end = line.find(';', i);
    if (end == std::string_view::npos) end = line.size();
    tokens.push_back(line.substr(i, end - i));
    i = end;
  }
  return tokens;
}

}  // namespace

void Settings::ApplyLine(std::string_view line) {
  const std::vector<std::string_view> tokens = Tokens(line);
  if (tokens.empty()) return;
  const std::string_view key = tokens[0];
  if (key == "VALIDATE") {
    m_bValidate = 1;
  } else if (key == "ACROBATPATH") {
    m_strAcrobatPath = tokens.size() > 1 ? std::string(tokens[1]) : std::string();
  } else if (key == "AUTOREMOVE") {
    m_bAutoRemove = 1;
  } else if (key == "AUTOCLEARBULK") {
    m_bAutoClearBulk = 1;
  } else if (key == "READSIZES") {
    m_bReadSizes = 1;
  } else if (key == "CHECKCOLOUR") {
    m_bCheckColour = 1;
  } else if (key == kNoCountCacheKey) {
    m_bRememberCounts = 0;
  }
  // Any other key is one a newer version wrote: passed over, so both can share a file.
}

int Settings::ReadSettings(const std::string& file) {
  // Only a regular file is read: a folder, FIFO or device of that name is "cannot open".
  LineReader reader(file, LineReaderLimits{});
  if (!reader.IsOpen()) return -2;
  // Lines are read whole; a long Reader path is not cut.
  std::string line;
  bool terminated = false;
  while (reader.Next(line, &terminated)) {
    if (terminated && !line.empty() && line.back() == '\r') line.pop_back();
    ApplyLine(line);
  }
  return 0;
}

std::string Settings::Serialize() const {
  std::string out;
  if (m_bValidate) out += "VALIDATE\r\n";
  out += "ACROBATPATH;" + m_strAcrobatPath + "\r\n";
  if (m_bAutoRemove) out += "AUTOREMOVE\r\n";
  if (m_bAutoClearBulk) out += "AUTOCLEARBULK\r\n";
  if (m_bReadSizes) out += "READSIZES\r\n";
  if (m_bCheckColour) out += "CHECKCOLOUR\r\n";
  if (!m_bRememberCounts) out += std::string(kNoCountCacheKey) + "\r\n";
  return out;
}

int Settings::WriteSettings(Host& host, const std::string& file) const {
  if (!WriteFileAtomically(file, Serialize())) {
    host.ShowNotice(std::string(kSettingsWriteError));
    return -2;
  }
  return 0;
}

}  // namespace quorvel
