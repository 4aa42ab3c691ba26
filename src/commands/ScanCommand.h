// SPDX-License-Identifier: GPL-3.0-or-later
// "&Scan Directories for Files": the folder browser, the Scan window over the scan of
// the chosen tree (a job the event loop drives), then the removal of non-PDF rows,
// automatic or asked, in every case.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "intake/DirectoryScanner.h"
#include "io/Settings.h"
#include "platform/Host.h"
#include "platform/Job.h"
#include "table/FileTable.h"
#include "commands/RowCommands.h"

namespace quorvel {

inline constexpr std::string_view kRemoveNonPdfQuestion =
    "Do you wish to remove non PDF files from the list ?";
inline constexpr std::string_view kRemoveNonPdfCaption = "Remove from list";

class ScanCommand {
 public:
  ScanCommand(FileTable& table, DialogData& data, const Settings& settings, Questions& questions,
              FileDialogs& dialogs, ProgressDialogs& progress, WindowSurface& surface,
              RowCommands& rows, JobStarter& jobs);
  ~ScanCommand();
  ScanCommand(const ScanCommand&) = delete;
  ScanCommand& operator=(const ScanCommand&) = delete;

  // Does nothing while a job is under way (the window disables the command meanwhile).
  void OnScanDirectories();
  // From the start of the scan until its end has been handled.
  bool Scanning() const { return scanning_; }
  // The program is closing: the scan under way stops and nothing more is asked; once its
  // job was ended (the window ends it at once), its Scan window goes too.
  void Abandon();
  // The folder confirmed last; the browser opens there.
  const std::string& LastFolder() const { return m_strLastFolder; }

 private:
  // What follows the scan.
  void RemoveNonPdfStep();
  void ScanEnded(const ScanReport& report);

  FileTable& table_;
  DialogData& data_;
  const Settings& settings_;
  Questions& questions_;
  FileDialogs& dialogs_;
  ProgressDialogs& progress_;
  WindowSurface& surface_;
  RowCommands& rows_;
  JobStarter& jobs_;
  std::string m_strLastFolder;
  std::unique_ptr<ScanDialog> scanDialog_;  // lives exactly as long as the scan
  bool scanning_ = false;
  bool abandoned_ = false;
};

}  // namespace quorvel
