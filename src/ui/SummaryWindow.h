// SPDX-License-Identifier: GPL-3.0-or-later
// The "Summary" window: the table added up by folder (a tree), by status, paper size and
// colour, a chart of pages by size and colour, and the price estimate. Modeless; it
// follows the table while a count runs, at most a few times a second.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "summary/PriceList.h"
#include "summary/SummaryModel.h"
#include "summary/SummaryTables.h"
#include "table/FileTable.h"

class QChartView;
class QLabel;
class QTableWidget;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QPushButton;

namespace quorvel {

class SummaryWindow final : public QWidget {
  Q_OBJECT
 public:
  // `askPriceList` asks the user for a price list file (nothing when cancelled).
  SummaryWindow(FileTable& table, std::function<std::optional<std::string>()> askPriceList,
                QWidget* parent);
  ~SummaryWindow() override;

  // Reads a price list; its problem is shown in the window when it is refused, and the
  // list in use (if any) stays in use, named as such.
  bool LoadPriceList(const std::string& path);
  const PriceList* Prices() const { return prices_ ? &*prices_ : nullptr; }

  // The tables as tab-separated text: what "&Copy" puts on the clipboard.
  std::string CopyText() const;
  // Recomputes now (the timer does it after a change).
  void Refresh();

  QTreeWidget* FolderTree() const { return folders_; }
  QChartView* Chart() const { return chart_; }
  QTabWidget* Tabs() const { return tabs_; }
  QLabel* PriceProblem() const { return priceProblem_; }
  const Summary& Current() const { return summary_; }

 public slots:
  void OnCopy();
  void OnPriceList();

 private:
  class TableWatch;

  void ScheduleRefresh();
  void FillFolders();
  void FillChart();
  void FillTable(QTableWidget* view, const TextTable& table);

  FileTable& table_;
  std::function<std::optional<std::string>()> askPriceList_;
  std::unique_ptr<TableWatch> watch_;
  std::optional<PriceList> prices_;
  std::string pricesPath_;  // where prices_ came from
  Summary summary_;
  QLabel* totals_;
  QTreeWidget* folders_;
  QChartView* chart_;
  QTabWidget* tabs_;
  QTableWidget* status_;
  QTableWidget* sizes_;
  QTableWidget* colour_;
  QTableWidget* estimate_;
  QLabel* priceProblem_;
  QPushButton* copy_;
  QTimer* timer_;
};

}  // namespace quorvel
