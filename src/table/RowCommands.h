// SPDX-License-Identifier: GPL-3.0-or-later
// The user's direct commands on rows: switching Use, opening files, deleting, selecting,
// clearing, resetting page counts, and the filter that drops files that are not PDF.
#pragma once

#include "io/Settings.h"
#include "platform/Host.h"
#include "table/FileTable.h"

namespace quorvel {

class RowCommands {
 public:
  RowCommands(FileTable& table, DialogData& data, const Settings& settings, Questions& questions,
              WindowSurface& surface, Shell& shell);

  // Switches the first selected row between Use "Yes" (status "Ready.") and "No" (no status).
  void OnListDoubleClick();
  // Hands each selected file to the desktop, top to bottom.
  void OnOpen();
  void OnDeleteSelected();
  void OnSelectAll();
  void OnClearAll();
  // Empties the Pages cells of the selected rows and takes their counts off the total.
  void OnResetCountSelected();
  void OnResetAllPageCounts();
  // Removes the rows whose files are not PDF files and says how many, unless AUTOREMOVE.
  void OnRemoveNonPdf();
  // The removal alone; returns how many rows went.
  int RemoveNonPdfRows();

 private:
  FileTable& table_;
  DialogData& data_;
  const Settings& settings_;
  Questions& questions_;
  WindowSurface& surface_;
  Shell& shell_;
};

}  // namespace quorvel
