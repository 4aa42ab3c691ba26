// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/DroppedFiles.h"

#include <sys/stat.h>

#include <cctype>

#include "io/LineReader.h"
#include "table/FileRow.h"

namespace quorvel {

namespace {

// Turns the text of a drop into table rows in two steps. PathsFromUriList picks the local file
// URIs out of the list and decodes them to paths; OnDropFiles then looks up each path on disk and
// adds its row. An entry that does not fit is skipped and the rest still go through.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there: "%41" at the end of the text becomes "A", while "%4" or "%zz" is
    // kept as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::vector<std::string> PathsFromUriList(std::string_view uriList) {
  std::vector<std::string> paths;
  LineReader reader(uriList);
  std::string text;
  while (reader.Next(text)) {
    std::string_view line = text;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view kScheme = "file://";
    if (line.size() < kScheme.size()) continue;
    std::string scheme(line.substr(0, kScheme.size()));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != kScheme) continue;
    line.remove_prefix(kScheme.size());
    // "file://host/path": only this machine's files ("" or "localhost") can be counted.
    const size_t slash = line.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view host = line.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    // The slash stays in, so the path is absolute.
    std::string path = PercentDecode(line.substr(slash));
    // A decoded "%00" would cut the name short at c_str() in OnDropFiles, which would then look up
    // a different path.
    if (path.find('\0') != std::string::npos) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

void OnDropFiles(FileTable& table, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat st {};
    // stat follows links, so a link to a folder is passed over like the folder itself.
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;
    AppendFileRow(table, path, true);
  }
}

}  // namespace quorvel
