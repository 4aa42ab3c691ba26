// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/Reports.h"

#include "io/AtomicFile.h"
#include "io/CsvReport.h"
#include "io/TextReport.h"
#include "support/CellNumber.h"

namespace quorvel {

FileDialogSetup ReportDialogSpec(ReportKind kind) {
  if (kind == ReportKind::kCsv) {
    return {"Export Files to CSV file", {{"*.csv", "*.csv"}, {"All Files *.*", "*.*"}}, "CSV"};
  }
  return {"Export Files to TXT file", {{"*.txt", "*.txt"}, {"All Files *.*", "*.*"}}, "TXT"};
}

std::string ReportWriter::Header() const {
  return kind_ == ReportKind::kCsv ? CsvHeaderLine() : TextHeaderLine();
}

std::string ReportWriter::Rows() {
  std::string out;
  for (int row = 0; row < table_.RowCount(); ++row) {
    if (table_.GetCellText(row, kColumnUse) != kUseYes) continue;
    // A wide sum: a total past 2^31 is shown as it is, not wrapped to a negative.
    total_ += AtoiCell(table_.GetCellText(row, kColumnPages));
    out += kind_ == ReportKind::kCsv ? CsvRowLine(table_, row) : TextRowLine(table_, row);
  }
  return out;
}

std::string ReportWriter::TotalLine() const {
  return kind_ == ReportKind::kCsv ? CsvTotalLine(total_) : TextTotalLine(total_);
}

std::string ReportBytes(const FileTable& table, ReportKind kind, bool header, bool total) {
  ReportWriter writer(table, kind);
  std::string out = header ? writer.Header() : std::string();
  out += writer.Rows();
  if (total) out += writer.TotalLine();
  return out;
}

Reports::Reports(const FileTable& table, Questions& questions, FileDialogs& dialogs, Shell& shell)
    : table_(table), questions_(questions), dialogs_(dialogs), shell_(shell) {}

void Reports::Generate(ReportKind kind) {
  const bool csv = kind == ReportKind::kCsv;
  const std::optional<std::string> path = dialogs_.GetSaveFileName(ReportDialogSpec(kind));
  if (!path) return;
  const std::string failure = std::string(kReportWriteErrorText) + *path;
  AtomicFile file;
  if (!file.Create(*path)) {
    questions_.ShowMessage(failure, std::string(kReportWriteErrorCaption));
    return;
  }
  ReportWriter writer(table_, kind);
  const std::string headerCaption = csv ? "CSV Report" : "Text Report";
  if (questions_.AskYesNo(std::string(kReportHeaderQuestion), headerCaption) == Answer::kYes) {
    file.Write(writer.Header());
  }
  file.Write(writer.Rows());
  if (questions_.AskYesNo(std::string(kReportTotalQuestion), std::string(kReportTotalCaption)) ==
      Answer::kYes) {
    file.Write(writer.TotalLine());
  }
  // A failed write, flush or close is told like a failed create; the old file stays.
  if (!file.Commit()) {
    questions_.ShowMessage(failure, std::string(kReportWriteErrorCaption));
    return;
  }
  questions_.ShowMessage("Done", "File Saved");
  const std::string openQuestion =
      csv ? "Do you want to open file now in excel ?" : "Do you want to open file now in notepad ?";
  if (questions_.AskYesNo(openQuestion, "Open File") == Answer::kYes) shell_.ShellOpen(*path);
}

}  // namespace quorvel
