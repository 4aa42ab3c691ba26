// SPDX-License-Identifier: GPL-3.0-or-later
// List files (*.lst): one line per row, the path with "~" in front when the row's Use
// flag is "No". Load, Append, Save and Save As, and the window title that names the file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Host.h"
#include "table/FileTable.h"

namespace quorvel {

inline constexpr std::string_view kListDialogOpenTitle = "Open List File";
inline constexpr std::string_view kListDialogSaveTitle = "Save List File";
inline constexpr std::string_view kListReadError = "Can't read list file.";
inline constexpr std::string_view kListWriteError = "Can't write to lst file.";
inline constexpr std::string_view kListSaved = "List File Saved OK";
inline constexpr std::string_view kNoFilesToSave = "No Files to Save";
inline constexpr std::string_view kSaveErrorCaption = "Save Error!";
inline constexpr std::string_view kDefaultListFile = "default.lst";

FileDialogSetup ListFileDialogSpec(bool save);

// The bytes of the table as a list file.
std::string ListFileBytes(const FileTable& table);

// Splits one line of a list file (line end removed) into rows by the reading rules: an
// empty line gives none; one CR at the end is dropped; "~" in front means Use "No".
// Lines are taken whole, however long.
void ListLineRows(std::string_view line, const std::function<void(std::string, bool)>& row);

// Reads a list file and hands each row (path, use) over in file order. False when the
// file cannot be opened (it must be a regular file); a read error in the middle ends the
// reading and keeps the rows handed over so far.
bool ReadListRows(const std::string& path, const std::function<void(std::string, bool)>& row);

class ListFiles {
 public:
  ListFiles(FileTable& table, DialogData& data, Questions& questions, FileDialogs& dialogs,
            WindowSurface& window);

  void OnLoadFileList();
  void OnAppendFileList();
  void OnSaveFileList();
  void OnSaveAsFileList();

  void ReadListFile(const std::string& path);
  void WriteListFile();
  void UpdateListTitle();

  const std::string& ListFile() const { return m_strListFile; }

 private:
  void LoadOrAppend(bool clearFirst);

  FileTable& table_;
  DialogData& data_;
  Questions& questions_;
  FileDialogs& dialogs_;
  WindowSurface& window_;
  std::string m_strListFile;
};

}  // namespace quorvel
