// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/ReportCommands.h"

#include "io/AtomicFile.h"

namespace quorvel {

Reports::Reports(const FileTable& table, Questions& questions, FileDialogs& dialogs, Shell& shell)
    : table_(table), questions_(questions), dialogs_(dialogs), shell_(shell) {}

// The order of steps matters: the path comes first, so a cancelled dialog ends the command with no
// file created and no question asked. The file is created next, so a path that can't be written is
// reported before the user answers anything.
void Reports::Generate(ReportKind kind) {
  const bool csv = kind == ReportKind::kCsv;
  const std::optional<std::string> path = dialogs_.GetSaveFileName(ReportDialogSpec(kind));
  if (!path) return;
  // Built once because a failed create and a failed commit show the same text.
  const std::string failure = std::string(kReportWriteErrorText) + *path;
  AtomicFile file;
  if (!file.Create(*path)) {
    questions_.ShowMessage(failure, std::string(kReportWriteErrorCaption));
    return;
  }
  ReportWriter writer(table_, kind);
  const std::string headerCaption = csv ? "CSV Report" : "Text Report";
  if (questions_.AskYesNo(std::string(kReportHeaderQuestion), headerCaption) == Answer::kYes) {
    // The result of a write is not looked at here; Commit below answers for all of them.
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
  // Reached only after Commit succeeded, so the shell is handed the finished report and not a
  // partial one.
  if (questions_.AskYesNo(openQuestion, "Open File") == Answer::kYes) shell_.ShellOpen(*path);
}

}  // namespace quorvel
