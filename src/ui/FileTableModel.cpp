// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FileTableModel.h"

#include <algorithm>

#include "support/PaperSizes.h"

namespace quorvel {

QString DisplayText(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

FileTableModel::FileTableModel(FileTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
  table_.AddObserver(this);
}

FileTableModel::~FileTableModel() { table_.RemoveObserver(this); }

int FileTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : table_.RowCount();
}

int FileTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= table_.RowCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    QString text =
        DisplayText(table_.GetCellText(index.row(), static_cast<FileColumn>(index.column())));
    // Until a summary window shows them, a row's page facts are told on its Pages cell.
    if (role == Qt::ToolTipRole && index.column() == kColumnPages) {
      if (const PageFacts* facts = table_.GetFacts(index.row()); facts != nullptr) {
        const std::string described = DescribePageFacts(*facts);
        if (!described.empty()) text += QLatin1Char('\n') + DisplayText(described);
      }
    }
    return text;
  }
  return {};
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  if (role == Qt::DisplayRole) {
    const auto header = kColumns[static_cast<size_t>(section)].header;
    return QString::fromLatin1(header.data(), static_cast<qsizetype>(header.size()));
  }
  return {};
}

void FileTableModel::RowsAboutToBeInserted(int first, int last) {
  beginInsertRows({}, first, last);
}
void FileTableModel::RowsInserted(int, int) { endInsertRows(); }
void FileTableModel::RowsAboutToBeDeleted(int first, int last) { beginRemoveRows({}, first, last); }
void FileTableModel::RowsDeleted(int, int) { endRemoveRows(); }

void FileTableModel::CellChanged(int row, FileColumn column) {
  // A counting run changes thousands of cells within one slice of the event loop, and
  // each notice cost the view more than the change itself: they are told as one, once
  // the loop runs again (before it paints). Rows inserted, deleted or moved meanwhile
  // are repainted by their own notices.
  const int col = static_cast<int>(column);
  if (changesPending_) {
    changedTop_ = std::min(changedTop_, row);
    changedBottom_ = std::max(changedBottom_, row);
    changedLeft_ = std::min(changedLeft_, col);
    changedRight_ = std::max(changedRight_, col);
    return;
  }
  changesPending_ = true;
  changedTop_ = changedBottom_ = row;
  changedLeft_ = changedRight_ = col;
  QMetaObject::invokeMethod(this, &FileTableModel::TellChangedCells, Qt::QueuedConnection);
}

void FileTableModel::TellChangedCells() {
  if (!changesPending_) return;
  changesPending_ = false;
  const int rows = rowCount();
  if (rows == 0 || changedTop_ >= rows) return;
  emit dataChanged(index(changedTop_, changedLeft_),
                   index(std::min(changedBottom_, rows - 1), changedRight_),
                   {Qt::DisplayRole, Qt::ToolTipRole});
}

void FileTableModel::RowsAboutToBeReordered() { emit layoutAboutToBeChanged(); }

void FileTableModel::RowsReordered(const std::vector<int>& newOrder) {
  // Rows moved as a whole: persistent indexes (selection, current row) move with them.
  std::vector<int> newPosition(newOrder.size());
  for (size_t i = 0; i < newOrder.size(); ++i) {
    newPosition[static_cast<size_t>(newOrder[i])] = static_cast<int>(i);
  }
  const QModelIndexList old = persistentIndexList();
  QModelIndexList updated;
  updated.reserve(old.size());
  for (const QModelIndex& i : old) {
    updated.push_back(index(newPosition[static_cast<size_t>(i.row())], i.column()));
  }
  changePersistentIndexList(old, updated);
  emit layoutChanged();
}

}  // namespace quorvel
