// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the reading of a dropped URI list: any bytes give local paths only,
// each absolute and free of NUL, no more than there are lines; and the paths, written
// back as file URIs with every byte after the first slash escaped, read back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "intake/DroppedFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> paths = quorvel::PathsFromUriList(bytes);
  FUZZ_REQUIRE(paths.size() <=
               static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  std::string uris;
  for (const std::string& path : paths) {
    FUZZ_REQUIRE(!path.empty() && path.front() == '/');
    FUZZ_REQUIRE(path.find('\0') == std::string::npos);
    // The slash after the (empty) host stays as it is: it ends the host.
    uris += "file:///";
    for (const char c : std::string_view(path).substr(1)) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uris += escaped;
    }
    uris += "\r\n";
  }
  FUZZ_REQUIRE(quorvel::PathsFromUriList(uris) == paths);
  return 0;
}
