// SPDX-License-Identifier: GPL-3.0-or-later
// "Load File List", "Append File List", "Save File List" and "SaveAs File List": the
// dialogs, the messages and the load as a job, over the list-file format of io/ListFile.
#pragma once

#include <string>

#include "io/ListFile.h"
#include "platform/Host.h"
#include "platform/Job.h"
#include "table/FileTable.h"

namespace quorvel {

class ListFiles {
 public:
  ListFiles(FileTable& table, DialogData& data, Questions& questions, FileDialogs& dialogs,
            WindowSurface& window, JobStarter& jobs);

  void OnLoadFileList();
  void OnAppendFileList();
  void OnSaveFileList();
  void OnSaveAsFileList();

  // Reads the list file and starts the job that adds its rows (after emptying the table
  // when `clearFirst`). Nothing changes when the file cannot be read; the file becomes
  // the current list once all its rows are in.
  void ReadListFile(const std::string& path, bool clearFirst = false);
  void WriteListFile();
  void UpdateListTitle();

  const std::string& ListFile() const { return m_strListFile; }

 private:
  void LoadOrAppend(bool clearFirst);
  void LoadEnded(const std::string& path, JobState state, bool cleared);

  FileTable& table_;
  DialogData& data_;
  Questions& questions_;
  FileDialogs& dialogs_;
  WindowSurface& window_;
  JobStarter& jobs_;
  std::string m_strListFile;
};

}  // namespace quorvel
