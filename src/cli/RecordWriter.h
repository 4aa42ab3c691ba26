// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-count's standard output: one record per row (pages, status, path) and the
// totals line, either tab-separated with control bytes escaped so that no file name
// can split or forge a record, or with every field ended by NUL and written raw (-0).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace quorvel {

enum class RecordFormat {
  kTabs,  // fields separated by tabs, records ended by newline, fields escaped
  kNul,   // every field ended by NUL, nothing escaped
};

// Backslash, tab, newline and CR as \\, \t, \n, \r; other control bytes (below 0x20, and
// 0x7f) as \xHH. Every other byte, UTF-8 or not, stays as it is.
std::string EscapeField(std::string_view text);

class RecordWriter {
 public:
  RecordWriter(std::ostream& out, RecordFormat format) : out_(out), format_(format) {}

  // Writes one record and flushes it, so a reader sees each row as soon as it is final.
  // False once any write failed.
  bool WriteRecord(std::string_view pages, std::string_view status, std::string_view path);
  // "Items: N  Pages: M", as the last record.
  bool WriteTotals(long items, long pages);
  bool Failed() const;

 private:
  void Field(std::string_view text, char separator);

  std::ostream& out_;
  RecordFormat format_;
};

}  // namespace quorvel
