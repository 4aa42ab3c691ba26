// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-count's standard output: one record per row (pages, status, path) and the
// totals line, either tab-separated with control bytes escaped so that no file name
// can split or forge a record, or with every field ended by NUL and written raw (-0).
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>

#include "support/EscapeField.h"

namespace quorvel {

enum class RecordFormat {
  kTabs,  // fields separated by tabs, records ended by newline, fields escaped
  kNul,   // every field ended by NUL, nothing escaped
};

class RecordWriter {
 public:
  RecordWriter(std::ostream& out, RecordFormat format) : out_(out), format_(format) {}

  // Writes one record. A reader sees it within kFlushInterval, provided FlushIfDue is
  // called while the caller waits: one write per record would cost more than counting a
  // file. False once any write failed.
  bool WriteRecord(std::string_view pages, std::string_view status, std::string_view path);
  // Flushes what was written when kFlushInterval has passed since the last flush.
  void FlushIfDue();
  // Every record flushed at once: a progress line shares the terminal and must never
  // be drawn in the middle of a record.
  void FlushEveryRecord() { everyRecord_ = true; }
  // "Items: N  Pages: M", as the last record.
  bool WriteTotals(long items, long pages);
  // One line after the totals (the facts summary), ended as the totals line is.
  bool WriteLine(std::string_view line);
  bool Failed() const;

 private:
  void Field(std::string_view text, char separator);

  std::ostream& out_;
  RecordFormat format_;
  bool everyRecord_ = false;
  std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();

 public:
  static constexpr std::chrono::milliseconds kFlushInterval{20};
};

}  // namespace quorvel
