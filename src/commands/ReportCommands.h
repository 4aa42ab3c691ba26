// SPDX-License-Identifier: GPL-3.0-or-later
// "&Generate CSV Report" and "&Generate Text Report": the save dialog, the two questions
// and the offer to open the report, over the report bytes of io/Reports.
#pragma once

#include <string_view>

#include "io/Reports.h"
#include "platform/Host.h"
#include "table/FileTable.h"

namespace quorvel {

inline constexpr std::string_view kReportHeaderQuestion =
    "Do you want to include a description header ?";
inline constexpr std::string_view kReportTotalQuestion =
    "Do you want to include page total count ?";
inline constexpr std::string_view kReportTotalCaption = "Export CSV Report";
inline constexpr std::string_view kReportWriteErrorCaption = "File Report Error";
inline constexpr std::string_view kReportWriteErrorText = "Can't write to ";

class Reports {
 public:
  Reports(const FileTable& table, Questions& questions, FileDialogs& dialogs, Shell& shell);

  void OnGenerateCsvReport() { Generate(ReportKind::kCsv); }
  void OnGenerateTextReport() { Generate(ReportKind::kText); }

 private:
  void Generate(ReportKind kind);

  const FileTable& table_;
  Questions& questions_;
  FileDialogs& dialogs_;
  Shell& shell_;
};

}  // namespace quorvel
