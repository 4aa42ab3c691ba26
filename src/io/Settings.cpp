#include "io/Settings.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "io/AtomicFile.h"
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
  }
}

int Settings::ReadSettings(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return -2;
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Lines are read whole; a long Reader path is not cut.
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = content.size();
    std::string_view line(content.data() + start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    ApplyLine(line);
    start = end + 1;
  }
  return 0;
}

std::string Settings::Serialize() const {
  std::string out;
  if (m_bValidate) out += "VALIDATE\r\n";
  out += "ACROBATPATH;" + m_strAcrobatPath + "\r\n";
  if (m_bAutoRemove) out += "AUTOREMOVE\r\n";
  if (m_bAutoClearBulk) out += "AUTOCLEARBULK\r\n";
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
