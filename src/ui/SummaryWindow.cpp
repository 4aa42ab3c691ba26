// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SummaryWindow.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QHash>
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/FileTableModel.h"

namespace quorvel {

namespace {

// While a count runs the table changes hundreds of times a second; the window adds it
// up again at most this often.
constexpr int kRefreshMs = 400;
// The chart names this many size classes; the rest go into "Other sizes".
constexpr int kChartSizes = 10;

// The order is a contract: the header labels in the constructor and the figures array in
// SetFigures follow it, and the constructor and SetFigures step from kFolderFiles to kFolderColour
// by number.
enum FolderColumn { kFolderName, kFolderFiles, kFolderPages, kFolderA4, kFolderColour };
// One role, two uses: on a figure column it holds the raw number to sort by, on the name column
// the folder's path, which FillFolders uses as its key.
constexpr int kSortRole = Qt::UserRole;

// Figures sort as numbers, names as text.
class FolderItem final : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // As text "1000" would come before "200", so figures are compared by the numbers SetFigures
  // stored. An item outside a tree has no sort column and falls back to the name.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    if (column == kFolderName) return text(column) < other.text(column);
    return data(column, kSortRole).toLongLong() < other.data(column, kSortRole).toLongLong();
  }
};

void SetFigures(QTreeWidgetItem* item, const Tally& t) {
  // Same order as the columns from kFolderFiles on: entry i belongs to column kFolderFiles + i.
  const std::int64_t figures[] = {t.files, t.pages, t.a4Hundredths, t.colourPages};
  for (int i = 0; i < 4; ++i) {
    const int column = kFolderFiles + i;
    const QString text = column == kFolderA4 ? QString::fromStdString(FormatHundredths(figures[i]))
                                             : QString::number(figures[i]);
    if (item->text(column) != text) item->setText(column, text);
    // The A4 column keeps its whole number of hundredths here, so sorting never has to parse the
    // formatted text.
    item->setData(column, kSortRole, static_cast<qlonglong>(figures[i]));
    item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
  }
}

QTableWidget* MakeTable(QWidget* parent) {
  auto* view = new QTableWidget(parent);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setStretchLastSection(true);
  // Tab moves on to the next control instead of stepping through the cells; the arrow keys still
  // do that.
  view->setTabKeyNavigation(false);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
  return view;
}

}  // namespace

// Tells the window that the table changed; the window adds it up on its timer.
class SummaryWindow::TableWatch final : public FileTableObserver {
 public:
  explicit TableWatch(SummaryWindow& window) : window_(window) {}
  // Which rows or cells changed does not matter: Refresh adds up the whole table again, so every
  // kind of change just asks for one.
  void RowsInserted(int, int) override { window_.ScheduleRefresh(); }
  void RowsDeleted(int, int) override { window_.ScheduleRefresh(); }
  void CellChanged(int, FileColumn) override { window_.ScheduleRefresh(); }
  void RowsReordered(const std::vector<int>&) override { window_.ScheduleRefresh(); }

 private:
  SummaryWindow& window_;
};

// Builds the controls, then starts watching the table and fills everything once. The table is held
// by reference and must outlive the window.
SummaryWindow::SummaryWindow(FileTable& table,
                             std::function<std::optional<std::string>()> askPriceList,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      table_(table),
      askPriceList_(std::move(askPriceList)),
      watch_(std::make_unique<TableWatch>(*this)) {
  setWindowTitle(QStringLiteral("Summary"));
  // Closing hides the window and keeps the object, with its price list and its watch on the table,
  // so it can be shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);

  totals_ = new QLabel(this);
  totals_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  folders_ = new QTreeWidget(this);
  folders_->setColumnCount(5);
  folders_->setHeaderLabels({QStringLiteral("Folder"), QStringLiteral("Files"),
                             QStringLiteral("Pages"), QStringLiteral("A4 eq."),
                             QStringLiteral("Colour pages")});
  folders_->setSortingEnabled(true);
  folders_->sortByColumn(kFolderName, Qt::AscendingOrder);
  // With all rows equally high the view need not measure each one, which matters for a large
  // folder tree.
  folders_->setUniformRowHeights(true);
  folders_->header()->setStretchLastSection(false);
  // The name column takes whatever width the figures leave, which is why the last section's
  // stretch is turned off.
  folders_->header()->setSectionResizeMode(kFolderName, QHeaderView::Stretch);
  // Figures get room for ten digits (or their heading) without measuring every folder.
  for (int column = kFolderFiles; column <= kFolderColour; ++column) {
    const QString heading = folders_->headerItem()->text(column);
    const int width =
        std::max(folders_->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")),
                 folders_->fontMetrics().horizontalAdvance(heading)) +
        16;
    folders_->header()->setSectionResizeMode(column, QHeaderView::Interactive);
    folders_->header()->resizeSection(column, width);
  }
  folders_->setAccessibleName(QStringLiteral("Folders"));

  auto* chart = new QChart();
  chart->setTitle(QStringLiteral("Pages by size and colour"));
  chart->legend()->setAlignment(Qt::AlignBottom);
  // FillChart builds the series anew on each refresh; with animations on, the bars would grow from
  // nothing each time.
  chart->setAnimationOptions(QChart::NoAnimation);
  chart_ = new QChartView(chart, this);
  chart_->setRenderHint(QPainter::Antialiasing);
  chart_->setMinimumSize(360, 240);
  chart_->setFocusPolicy(Qt::StrongFocus);
  // The chart is a Tab stop (its name and figures are read out from there): the frame
  // shows when it has the focus, as every other stop does.
  chart_->setObjectName(QStringLiteral("chart"));
  // The transparent border takes the same two pixels as the focused one, so the chart does not
  // shift when the focus arrives.
  chart_->setStyleSheet(
      QStringLiteral("QChartView#chart { border: 2px solid transparent; }"
                     "QChartView#chart:focus { border: 2px solid palette(highlight); }"));
  chart_->setAccessibleName(QStringLiteral("Chart of pages by size and colour"));

  tabs_ = new QTabWidget(this);
  // The order of creation does not set the order of the tabs; the addTab calls below do.
  status_ = MakeTable(tabs_);
  sizes_ = MakeTable(tabs_);
  colour_ = MakeTable(tabs_);
  auto* estimatePage = new QWidget(tabs_);
  estimate_ = MakeTable(estimatePage);
  // Despite its name this label also carries good news: it says which file the prices came from,
  // or that there is no list yet.
  priceProblem_ = new QLabel(estimatePage);
  priceProblem_->setWordWrap(true);
  priceProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* priceButton = new QPushButton(QStringLiteral("&Price List..."), estimatePage);
  auto* estimateLayout = new QVBoxLayout(estimatePage);
  estimateLayout->addWidget(priceProblem_);
  estimateLayout->addWidget(estimate_, 1);
  estimateLayout->addWidget(priceButton, 0, Qt::AlignLeft);
  tabs_->addTab(sizes_, QStringLiteral("&Sizes"));
  tabs_->addTab(colour_, QStringLiteral("Co&lour"));
  tabs_->addTab(status_, QStringLiteral("S&tatus"));
  tabs_->addTab(estimatePage, QStringLiteral("&Estimate"));

  auto* right = new QSplitter(Qt::Vertical, this);
  right->addWidget(chart_);
  right->addWidget(tabs_);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(folders_);
  split->addWidget(right);
  split->setStretchFactor(0, 4);
  split->setStretchFactor(1, 5);
  // Starting sizes in pixels; the stretch factors above share out the space when the window is
  // resized later.
  split->setSizes({460, 500});
  right->setSizes({300, 260});

  copy_ = new QPushButton(QStringLiteral("&Copy"), this);
  auto* close = new QPushButton(QStringLiteral("Cl&ose"), this);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(copy_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(totals_);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);

  connect(copy_, &QPushButton::clicked, this, &SummaryWindow::OnCopy);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  // Escape closes it, as it closes a dialog.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape works whichever control in the window has the focus.
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  connect(priceButton, &QPushButton::clicked, this, &SummaryWindow::OnPriceList);
  // Set after the splitters have taken the widgets in, since the chain runs between widgets of one
  // window.
  setTabOrder(folders_, chart_);
  setTabOrder(chart_, tabs_);

  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, &SummaryWindow::Refresh);
  // Registered after the timer exists, because any change reported from here on goes to
  // ScheduleRefresh, which uses it.
  table_.AddObserver(watch_.get());
  resize(980, 620);
  // Needs every control above, as it writes to the labels, the tree, the tables and the chart.
  Refresh();
}

// The table must drop its pointer before watch_ is destroyed; the destructor's body runs before
// the members go.
SummaryWindow::~SummaryWindow() { table_.RemoveObserver(watch_.get()); }

void SummaryWindow::ScheduleRefresh() {
  // The first change starts the clock; later ones ride along, so a steady stream of
  // changes still shows every kRefreshMs.
  if (!timer_->isActive()) timer_->start();
}

// Adds up the table once into summary_, from which every view is then filled, so they all show the
// same moment. It runs from the timer, and directly from the constructor and LoadPriceList.
void SummaryWindow::Refresh() {
  // A direct call covers any change still waiting, so the pending timer run is dropped.
  timer_->stop();
  summary_ = Summarise(table_);
  const Tally& t = summary_.total;
  QString totals = QStringLiteral("%1 files, %2 pages").arg(t.files).arg(t.pages);
  if (summary_.anySizes) {
    totals += QStringLiteral(", %1 A4 equivalents")
                  .arg(QString::fromStdString(FormatHundredths(t.a4Hundredths)));
    // The A4 figure covers just the pages with a known size. With 100 pages of which 80 were
    // sized, the text adds "(of the 80 pages whose size was read)".
    if (t.sizedPages < t.pages) {
      totals += QStringLiteral(" (of the %1 pages whose size was read)").arg(t.sizedPages);
    }
  }
  if (summary_.anyColour) {
    totals += QStringLiteral(", %1 colour and %2 black and white pages")
                  .arg(t.colourPages)
                  .arg(t.bwPages);
  }
  totals_->setText(totals);
  FillFolders();
  FillTable(status_, StatusTable(summary_));
  FillTable(sizes_, SizeTable(summary_));
  FillTable(colour_, ColourTable(summary_));
  if (prices_) {
    FillTable(estimate_, EstimateTable(EstimatePrice(summary_, *prices_), *prices_));
  } else {
    estimate_->clear();
    estimate_->setRowCount(0);
    estimate_->setColumnCount(0);
    // Text already there may be the reason a list was refused, and a refresh during a count must
    // not wipe it.
    if (priceProblem_->text().isEmpty()) {
      priceProblem_->setText(QStringLiteral("No price list: choose one with \"Price List...\"."));
    }
  }
  FillChart();
}

// Works in two ways: when the set of folders is unchanged it updates the figures in place,
// otherwise it rebuilds the tree and opens again the folders that were open.
void SummaryWindow::FillFolders() {
  // Keyed by the stored path bytes, not by the shown name, which two folders in different places
  // can share.
  QHash<QByteArray, QTreeWidgetItem*> byPath;
  for (QTreeWidgetItemIterator it(folders_); *it != nullptr; ++it) {
    byPath.insert((*it)->data(kFolderName, kSortRole).toByteArray(), *it);
  }
  // The same folders as last time: only the figures change, and the user's view (what is
  // open, selected, scrolled to) stays as it is.
  bool same = byPath.size() == static_cast<qsizetype>(summary_.folders.size());
  std::vector<QTreeWidgetItem*> items;
  items.reserve(summary_.folders.size());
  for (size_t i = 0; same && i < summary_.folders.size(); ++i) {
    QTreeWidgetItem* item = byPath.value(QByteArray::fromStdString(summary_.folders[i].path));
    same = item != nullptr;
    items.push_back(item);
  }
  if (same) {
    // The items are held by pointer, so it does no harm that a new figure in the sorted column can
    // move a row.
    for (size_t i = 0; i < items.size(); ++i) SetFigures(items[i], summary_.folders[i].total);
    return;
  }
  QSet<QByteArray> expanded;
  // Must come before clear(), which deletes the items these pointers lead to.
  for (auto it = byPath.cbegin(); it != byPath.cend(); ++it) {
    if (it.value()->isExpanded()) expanded.insert(it.key());
  }
  const bool firstFill = byPath.isEmpty();
  // With sorting on, the tree would be sorted again as items are added and filled.
  folders_->setSortingEnabled(false);
  folders_->clear();
  // The search above may have stopped early and left a short list with a null at its end, so it
  // starts afresh at full length.
  items.assign(summary_.folders.size(), nullptr);
  for (size_t i = 0; i < summary_.folders.size(); ++i) {
    const FolderSummary& folder = summary_.folders[i];
    // A parent must come before its children in summary_.folders: its item is looked up by index
    // and is still null until its own turn. A negative parent means a top-level folder.
    auto* item = folder.parent < 0 ? new FolderItem(folders_)
                                   : new FolderItem(items[static_cast<size_t>(folder.parent)]);
    const QByteArray path = QByteArray::fromStdString(folder.path);
    item->setText(kFolderName, DisplayText(folder.name));
    item->setToolTip(kFolderName, DisplayText(folder.path));
    item->setData(kFolderName, kSortRole, path);
    SetFigures(item, folder.total);
    items[i] = item;
  }
  // Opened after the items are in place: an item opens only inside its tree.
  for (size_t i = 0; i < items.size(); ++i) {
    const FolderSummary& folder = summary_.folders[i];
    const QByteArray path = QByteArray::fromStdString(folder.path);
    // On a first fill there is nothing to restore, so the top-level folders are opened. A tree
    // that had become empty counts as a first fill too.
    if (expanded.contains(path) || (firstFill && folder.depth == 0)) items[i]->setExpanded(true);
  }
  // Sorts by the column and direction last chosen in the header. It comes before the next line so
  // that the top row is picked in sorted order.
  folders_->setSortingEnabled(true);
  if (folders_->topLevelItemCount() > 0) folders_->setCurrentItem(folders_->topLevelItem(0));
}

// Reuses the cells from the last refresh and changes just the text that differs; resizing the row
// and column counts removes cells beyond the new table.
void SummaryWindow::FillTable(QTableWidget* view, const TextTable& table) {
  view->setSortingEnabled(false);
  view->setColumnCount(static_cast<int>(table.headers.size()));
  view->setRowCount(static_cast<int>(table.rows.size()));
  QStringList headers;
  for (const std::string& header : table.headers) headers << DisplayText(header);
  view->setHorizontalHeaderLabels(headers);
  for (int r = 0; r < static_cast<int>(table.rows.size()); ++r) {
    const auto& cells = table.rows[static_cast<size_t>(r)];
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      const QString text = DisplayText(cells[static_cast<size_t>(c)]);
      QTableWidgetItem* item = view->item(r, c);
      if (item == nullptr) {
        item = new QTableWidgetItem(text);
        // The table owns the item from here on, and deletes it when its row or column goes.
        view->setItem(r, c, item);
      } else if (item->text() != text) {
        item->setText(text);
      }
      // The table must have a numeric entry for each column, as it is indexed by cell.
      if (table.numeric[static_cast<size_t>(c)]) {
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      }
    }
  }
  view->resizeColumnsToContents();
}

void SummaryWindow::FillChart() {
  // Pages by size class (both orientations together), biggest first.
  struct Bar {
    std::string name;
    std::int64_t colour = 0, bw = 0, unchecked = 0;
    std::int64_t Pages() const { return colour + bw + unchecked; }
  };
  std::vector<Bar> bars;
  for (const SizeSummary& line : summary_.bySize) {
    // Lines with the same name are added into one bar: 5 pages in one orientation and 3 in the
    // other make a bar of 8.
    auto it =
        std::find_if(bars.begin(), bars.end(), [&](const Bar& b) { return b.name == line.name; });
    if (it == bars.end()) {
      bars.push_back({line.name});
      it = bars.end() - 1;
    }
    it->colour += line.colourPages;
    it->bw += line.bwPages;
    it->unchecked += line.uncheckedPages;
  }
  // Stable, so classes with equal page counts keep the summary's order and do not swap places
  // between refreshes.
  std::stable_sort(bars.begin(), bars.end(),
                   [](const Bar& a, const Bar& b) { return a.Pages() > b.Pages(); });
  // With 13 classes the nine biggest keep their bars and the other four are added into a tenth.
  // With exactly ten, nothing is merged. The merged bar stays last even when it is the tallest.
  if (bars.size() > kChartSizes) {
    Bar rest{"Other sizes"};
    for (size_t i = kChartSizes - 1; i < bars.size(); ++i) {
      rest.colour += bars[i].colour;
      rest.bw += bars[i].bw;
      rest.unchecked += bars[i].unchecked;
    }
    bars.resize(kChartSizes - 1);
    bars.push_back(rest);
  }
  QChart* chart = chart_->chart();
  chart->removeAllSeries();
  // removeAllSeries deletes the old series, but removeAxis hands the axis back to the caller, who
  // has to delete it.
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
  auto* series = new QStackedBarSeries();
  auto* colour = new QBarSet(QStringLiteral("Colour"));
  colour->setColor(QColor(0xd9, 0x48, 0x1c));
  auto* bw = new QBarSet(QStringLiteral("Black and white"));
  bw->setColor(QColor(0x40, 0x40, 0x40));
  auto* unchecked = new QBarSet(QStringLiteral("Not checked"));
  unchecked->setColor(QColor(0xa8, 0xb8, 0xc8));
  QStringList categories;
  std::int64_t highest = 0;
  // Each pass adds one category and one value to each set, since the chart matches them by
  // position.
  for (const Bar& bar : bars) {
    categories << (bar.name == "Size not read" ? QStringLiteral("Not read")
                                               : DisplayText(bar.name));
    *colour << static_cast<qreal>(bar.colour);
    *bw << static_cast<qreal>(bar.bw);
    *unchecked << static_cast<qreal>(bar.unchecked);
    // The sets are stacked, so the axis has to reach the sum of the three, not the largest of
    // them.
    highest = std::max(highest, bar.Pages());
  }
  series->append(bw);
  series->append(colour);
  series->append(unchecked);
  chart->addSeries(series);
  auto* xAxis = new QBarCategoryAxis();
  xAxis->append(categories);
  // The chart must hold both the series and the axis before attachAxis can join them.
  chart->addAxis(xAxis, Qt::AlignBottom);
  series->attachAxis(xAxis);
  auto* yAxis = new QValueAxis();
  yAxis->setLabelFormat(QStringLiteral("%.0f"));
  // An empty table would give a range from 0 to 0, so the top is at least 1. applyNiceNumbers then
  // rounds the range and its ticks.
  yAxis->setRange(0, static_cast<qreal>(std::max<std::int64_t>(highest, 1)));
  yAxis->applyNiceNumbers();
  yAxis->setTitleText(QStringLiteral("Pages"));
  chart->addAxis(yAxis, Qt::AlignLeft);
  series->attachAxis(yAxis);
}

// Uses the last computed summary, so the text matches what the window shows; a change still
// waiting for the timer is not in it.
std::string SummaryWindow::CopyText() const {
  return TabSeparated(SummaryTables(summary_, Prices()));
}

void SummaryWindow::OnCopy() {
  QApplication::clipboard()->setText(QString::fromStdString(CopyText()));
}

void SummaryWindow::OnPriceList() {
  // Without a callback the button does nothing; a cancelled dialog likewise leaves the prices as
  // they are.
  if (!askPriceList_) return;
  if (const std::optional<std::string> path = askPriceList_()) LoadPriceList(*path);
}

bool SummaryWindow::LoadPriceList(const std::string& path) {
  PriceListResult result = ReadPriceList(path);
  if (!result.list) {
    // A refused list changes nothing: the estimate keeps the list it had, and says which.
    QString text = DisplayText(result.problem);
    // prices_ and pricesPath_ are untouched at this point, so the path still names the list in
    // use.
    if (prices_) {
      text += QStringLiteral("\nThe estimate still uses the prices from %1.")
                  .arg(DisplayText(pricesPath_));
    }
    priceProblem_->setText(text);
    return false;
  }
  // The list and its path change together, and the label's new text replaces any earlier refusal
  // before Refresh works out the estimate.
  prices_ = std::move(result.list);
  pricesPath_ = path;
  priceProblem_->setText(QStringLiteral("Prices from %1").arg(DisplayText(path)));
  Refresh();
  return true;
}

}  // namespace quorvel
