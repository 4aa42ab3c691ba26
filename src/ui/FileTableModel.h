// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt view's window onto the core FileTable: seven text columns, following every
// change of the table through its observer. Holds no state of its own but the cells
// changed since the event loop last ran, told to the view together.
#pragma once

#include <QAbstractTableModel>
#include <string_view>

#include "table/FileTable.h"

namespace quorvel {

class FileTableModel final : public QAbstractTableModel, private FileTableObserver {
  Q_OBJECT
 public:
  explicit FileTableModel(FileTable& table, QObject* parent = nullptr);
  ~FileTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  void RowsAboutToBeInserted(int first, int last) override;
  void RowsInserted(int first, int last) override;
  void RowsAboutToBeDeleted(int first, int last) override;
  void RowsDeleted(int first, int last) override;
  void CellChanged(int row, FileColumn column) override;
  void RowsAboutToBeReordered() override;
  void RowsReordered(const std::vector<int>& newOrder) override;
  void TellChangedCells();

  FileTable& table_;
  // The rectangle of cells changed and not told yet.
  bool changesPending_ = false;
  int changedTop_ = 0;
  int changedBottom_ = 0;
  int changedLeft_ = 0;
  int changedRight_ = 0;
};

// Cell bytes as display text; bytes that are not UTF-8 show as replacement characters.
QString DisplayText(std::string_view bytes);

}  // namespace quorvel
