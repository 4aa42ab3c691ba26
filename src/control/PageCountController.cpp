#include "control/PageCountController.h"

namespace quorvel {

PageCountController::PageCountController(FileTable& table, Host& host, PageCountSource& counter)
    : table_(table), host_(host), counting_(table, host, counter, m_dlgOptions, data_),
      scan_(table, data_, m_dlgOptions, host, host, host, host),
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
