// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RecordWriter.h"

#include <cstdio>
#include <ostream>

namespace quorvel {

std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", byte);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out;
}

void RecordWriter::Field(std::string_view text, char separator) {
  if (format_ == RecordFormat::kNul) {
    out_ << text << '\0';
  } else {
    out_ << EscapeField(text) << separator;
  }
}

bool RecordWriter::WriteRecord(std::string_view pages, std::string_view status,
                               std::string_view path) {
  if (Failed()) return false;
  Field(pages, '\t');
  Field(status, '\t');
  Field(path, '\n');
  FlushIfDue();
  return !Failed();
}

void RecordWriter::FlushIfDue() {
  const auto now = std::chrono::steady_clock::now();
  if (!everyRecord_ && now - lastFlush_ < kFlushInterval) return;
  lastFlush_ = now;
  out_.flush();
}

bool RecordWriter::WriteTotals(long items, long pages) {
  if (Failed()) return false;
  char line[64];
  std::snprintf(line, sizeof line, "Items: %ld  Pages: %ld", items, pages);
  Field(line, '\n');
  out_.flush();
  return !Failed();
}

bool RecordWriter::Failed() const { return !out_.good(); }

}  // namespace quorvel
