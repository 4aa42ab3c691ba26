// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/ListFile.h"

#include "io/AtomicFile.h"
#include "io/LineReader.h"
#include "support/MakerInfo.h"
#include "table/FileRow.h"

namespace quorvel {

namespace {

// A list can hold millions of paths; the bound only keeps a huge file from taking the
// machine's memory. One line is one path.
LineReaderLimits ListLimits() {
  LineReaderLimits limits;
  limits.maxBytes = std::uint64_t{4} << 30;
  limits.maxLine = std::size_t{1} << 20;
  return limits;
}

}  // namespace

FileDialogSetup ListFileDialogSpec(bool save) {
  return FileDialogSetup{std::string(save ? kListDialogSaveTitle : kListDialogOpenTitle),
                         {{"*.lst", "*.lst"}, {"All Files *.*", "*.*"}},
                         "LST"};
}

std::string ListFileBytes(const FileTable& table) {
  std::string out;
  for (int i = 0; i < table.RowCount(); ++i) {
    if (table.GetCellText(i, kColumnUse) == kUseNo) out += '~';
    out += table.GetCellText(i, kColumnFilename);
    out += "\r\n";
  }
  return out;
}

void ListLineRows(std::string_view line, const std::function<void(std::string, bool)>& row) {
  // The line end (LF, with one CR before it) is gone already. A path ends at a NUL byte,
  // as every file call would read it; the cell then holds what is opened.
  line = line.substr(0, line.find('\0'));
  if (line.empty()) return;
  if (line.back() == '\r') line.remove_suffix(1);
  const bool use = line.empty() || line.front() != '~';
  if (!use) line.remove_prefix(1);
  row(std::string(line), use);
}

bool ReadListRows(const std::string& path, const std::function<void(std::string, bool)>& row) {
  LineReader reader(path, ListLimits());
  if (!reader.IsOpen()) return false;
  std::string line;
  bool terminated = false;
  while (reader.Next(line, &terminated)) {
    if (terminated && !line.empty() && line.back() == '\r') line.pop_back();
    ListLineRows(line, row);
  }
  return true;
}

ListFiles::ListFiles(FileTable& table, DialogData& data, Questions& questions, FileDialogs& dialogs,
                     WindowSurface& window)
    : table_(table), data_(data), questions_(questions), dialogs_(dialogs), window_(window) {}

void ListFiles::LoadOrAppend(bool clearFirst) {
  window_.UpdateData(true, data_);
  if (clearFirst) table_.DeleteAllRows();
  const std::optional<std::string> path = dialogs_.GetOpenFileName(ListFileDialogSpec(false));
  if (!path) return;
  m_strListFile = *path;
  ReadListFile(m_strListFile);
}

void ListFiles::OnLoadFileList() { LoadOrAppend(true); }

void ListFiles::OnAppendFileList() { LoadOrAppend(false); }

void ListFiles::ReadListFile(const std::string& path) {
  m_strListFile = path;
  UpdateListTitle();
  const bool opened = ReadListRows(path, [this](std::string file, bool use) {
    AppendFileRow(table_, file, use);
    window_.UpdateData(false, data_);
  });
  if (!opened) {
    questions_.ShowMessage(path, std::string(kListReadError));
    return;
  }
  data_.m_nItems = table_.RowCount();
  window_.UpdateData(false, data_);
}

void ListFiles::OnSaveFileList() {
  if (table_.RowCount() == 0) {
    questions_.ShowMessage(std::string(kNoFilesToSave), std::string(kSaveErrorCaption));
    return;
  }
  if (m_strListFile.empty()) m_strListFile = kDefaultListFile;
  WriteListFile();
}

void ListFiles::OnSaveAsFileList() {
  if (table_.RowCount() == 0) {
    questions_.ShowMessage(std::string(kNoFilesToSave), std::string(kSaveErrorCaption));
    return;
  }
  const std::optional<std::string> path = dialogs_.GetSaveFileName(ListFileDialogSpec(true));
  if (!path) return;
  m_strListFile = *path;
  UpdateListTitle();
  WriteListFile();
}

void ListFiles::WriteListFile() {
  // Written whole and renamed into place: a failure at any step (create, write, flush,
  // close) gets the message of a failed create and leaves the old file as it was.
  if (!WriteFileAtomically(m_strListFile, ListFileBytes(table_))) {
    questions_.ShowMessage(m_strListFile, std::string(kListWriteError));
    return;
  }
  UpdateListTitle();
  questions_.ShowMessage(m_strListFile, std::string(kListSaved));
}

void ListFiles::UpdateListTitle() {
  window_.SetWindowTitle(std::string(kProgramVersionLine) + "  [" + m_strListFile + "]");
}

}  // namespace quorvel
