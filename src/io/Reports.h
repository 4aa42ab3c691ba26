// SPDX-License-Identifier: GPL-3.0-or-later
// "&Generate CSV Report" and "&Generate Text Report": the rows with Use "Yes", their
// page counts and optionally a header and a total, written to a file the user names.
#pragma once

#include <string>
#include <string_view>

#include "platform/Host.h"
#include "table/FileTable.h"

namespace quorvel {

enum class ReportKind { kCsv, kText };

FileDialogSetup ReportDialogSpec(ReportKind kind);

// Writes a report line by line: the header, the rows with Use "Yes" in table order, the
// total of their Pages cells (each read by the atoi rule).
class ReportWriter {
 public:
  ReportWriter(const FileTable& table, ReportKind kind) : table_(table), kind_(kind) {}
  std::string Header() const;
  // The lines of every reported row; adds their pages to Total().
  std::string Rows();
  std::string TotalLine() const;
  long Total() const { return total_; }

 private:
  const FileTable& table_;
  ReportKind kind_;
  long total_ = 0;
};

// The whole report as the window writes it, given the answers to its two questions.
std::string ReportBytes(const FileTable& table, ReportKind kind, bool header, bool total);

}  // namespace quorvel
