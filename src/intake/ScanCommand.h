// SPDX-License-Identifier: GPL-3.0-or-later
// "&Scan Directories for Files": the folder browser, the Scan window over the scan of
// the chosen tree, then the removal of non-PDF rows, automatic or asked, in every case.
#pragma once

#include <string>
#include <string_view>

#include "io/Settings.h"
#include "platform/Host.h"
#include "table/FileTable.h"
#include "table/RowCommands.h"

namespace quorvel {

inline constexpr std::string_view kRemoveNonPdfQuestion =
    "Do you wish to remove non PDF files from the list ?";
inline constexpr std::string_view kRemoveNonPdfCaption = "Remove from list";

class ScanCommand {
 public:
  ScanCommand(FileTable& table, DialogData& data, const Settings& settings, Questions& questions,
              FileDialogs& dialogs, ProgressDialogs& progress, WindowSurface& surface,
              RowCommands& rows);

  // Does nothing while a scan is under way (the window disables the command meanwhile).
  void OnScanDirectories();
  bool Scanning() const { return scanning_; }
  // The program is closing: the scan under way stops and nothing more is asked.
  void Abandon() { abandoned_ = scanning_; }
  // The folder confirmed last; the browser opens there.
  const std::string& LastFolder() const { return m_strLastFolder; }

 private:
  class StopFlag;
  void ScanChosenFolder(const std::string& folder);

  FileTable& table_;
  DialogData& data_;
  const Settings& settings_;
  Questions& questions_;
  FileDialogs& dialogs_;
  ProgressDialogs& progress_;
  WindowSurface& surface_;
  RowCommands& rows_;
  std::string m_strLastFolder;
  bool scanning_ = false;
  bool abandoned_ = false;
};

}  // namespace quorvel
