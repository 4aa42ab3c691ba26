// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/PageCountController.h"

namespace quorvel {

PageCountController::PageCountController(FileTable& table, Host& host, PageCountSource& counter)
    : table_(table),
      host_(host),
      counting_(table, host, counter, m_dlgOptions, data_),
      rows_(table, data_, m_dlgOptions, host, host, host),
      sorter_(table),
      scan_(table, data_, m_dlgOptions, host, host, host, host, rows_),
      lists_(table, data_, host, host, host),
      reports_(table, host, host, host),
      bugReport_(host) {
  table_.AddObserver(this);
}

PageCountController::~PageCountController() { table_.RemoveObserver(this); }

void PageCountController::RowsInserted(int, int) {
  data_.m_nItems = table_.RowCount();
  UpdateData(false);
  host_.PumpMessages();
}

void PageCountController::RowsDeleted(int, int) {
  data_.m_nItems = table_.RowCount();
  UpdateData(false);
  host_.PumpMessages();
}

}  // namespace quorvel
