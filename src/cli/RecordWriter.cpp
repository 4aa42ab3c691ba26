// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RecordWriter.h"

#include <cstdio>
#include <ostream>

namespace quorvel {

// In kNul format the separator is ignored, so a record is three NUL-ended fields with no mark of
// its own end.
void RecordWriter::Field(std::string_view text, char separator) {
  if (format_ == RecordFormat::kNul) {
    out_ << text << '\0';
  } else if (!NeedsEscaping(text)) {
    out_ << text << separator;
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
  // A record written 5 ms after the last flush stays buffered until a call at 20 ms or later.
  if (!everyRecord_ && now - lastFlush_ < kFlushInterval) return;
  lastFlush_ = now;
  out_.flush();
}

bool RecordWriter::WriteTotals(long items, long pages) {
  if (Failed()) return false;
  char line[64];
  // Two 20-character longs make 56 characters plus the NUL, so 64 bytes hold any totals.
  std::snprintf(line, sizeof line, "Items: %ld  Pages: %ld", items, pages);
  Field(line, '\n');
  // Flushed regardless of the interval, so Failed() below also sees errors from records still
  // buffered.
  out_.flush();
  return !Failed();
}

bool RecordWriter::WriteLine(std::string_view line) {
  if (Failed()) return false;
  Field(line, '\n');
  out_.flush();
  return !Failed();
}

bool RecordWriter::Failed() const { return !out_.good(); }

}  // namespace quorvel
