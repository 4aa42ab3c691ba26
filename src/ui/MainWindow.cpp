// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainWindow.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <iterator>

#include "intake/DroppedFiles.h"
#include "platform/x11/X11Windows.h"
#include "support/MakerInfo.h"
#include "summary/XlsxExport.h"
#include "support/ProgramPath.h"
#include "ui/AboutBox.h"
#include "ui/DialogUnits.h"
#include "ui/FileTableModel.h"
#include "ui/HelpRouting.h"
#include "ui/LinkLabel.h"
#include "ui/MainLayout.h"
#include "ui/OptionsDialog.h"
#include "ui/QtHost.h"
#include "ui/ScanWindow.h"
#include "ui/SplashScreen.h"
#include "ui/SummaryWindow.h"

// Resources of a static library are registered by hand.
static void InitResources() { Q_INIT_RESOURCE(quorvel); }

namespace quorvel {

namespace {

struct MenuItem {
  int id;  // 0: a separator
  const char* text;
};

struct MenuLayout {
  const char* title;
  std::vector<MenuItem> items;
};

const std::vector<MenuLayout>& MainMenu() {
  static const std::vector<MenuLayout> menu{
      {"&File",
       {{kCmdScanDirectories, "&Scan Directories for Files"},
        {0, nullptr},
        {kCmdLoadList, "Load File List"},
        {kCmdAppendList, "Append File List"},
        {0, nullptr},
        {kCmdSaveList, "Save File List"},
        {kCmdSaveListAs, "SaveAs File List"},
        {0, nullptr},
        {kCmdExit, "&Exit"}}},
      {"&Setup", {{kCmdOptions, "&Options"}, {kCmdForgetCounts, "Forget remembered counts"}}},
      {"F&ilter", {{kCmdRemoveNonPdf, "Remove Non PDF Files From List"}}},
      {"&Action",
       {{kCmdSelectAll, "&Select All"},
        {kCmdClearAll, "&Clear All"},
        {kCmdResetAll, "Reset All Page Counts"},
        {0, nullptr},
        {kCmdResetCount, "&Reset Count (Selected)"},
        {kCmdDeleteSelected, "&Delete (Selected)\tDELETE"},
        {0, nullptr},
        {kCmdOpen, "&Open"},
        {0, nullptr},
        // The keys as they are pressed (the table's own "a" and "z" named no key).
        {kCmdMoveUp, "Move Up\tCtrl+A"},
        {kCmdMoveDown, "Move Down\tCtrl+Z"}}},
      {"&Sort",
       {{kCmdSortUse, "Sort By Use"},
        {kCmdSortFilename, "Sort By Filename"},
        {kCmdSortFilesize, "Sort By Filesize"},
        {kCmdSortStatus, "&Sort By Status"},
        {kCmdSortPages, "Sort By Page Count"},
        {kCmdSortCreated, "Sort By Created Date"},
        {kCmdSortModified, "Sort By Modified Date"}}},
      {"&Reports",
       {{kCmdCsvReport, "&Generate CSV Report"},
        {kCmdTextReport, "&Generate Text Report"},
        {0, nullptr},
        {kCmdSummary, "S&ummary...\tCtrl+Shift+S"},
        {kCmdSaveSpreadsheet, "Save as &Spreadsheet..."}}},
      // Linux has no system menu: the About item stands where people look for it.
      {"&Help",
       {{kCmdWebsite, "Go to Website Homepage"},
        {kCmdHtmlHelp, "&HTML Help"},
        {0, nullptr},
        {kCmdEmailBug, "Email Bug/Suggestion/Comments"},
        {0, nullptr},
        {kCmdAbout, "&About Quorvel..."}}},
  };
  return menu;
}

// Off while long work runs: the commands that start more long work, replace the table,
// change the settings the work reads, or rewrite the counts a run writes and adds up.
// Everything else (selecting, sorting, moving, deleting, Clear All, saving, reports,
// help) stays on: a run passes over rows that are gone and finds moved rows by key.
constexpr int kOffWhileBusy[] = {kCmdScanDirectories, kCmdLoadList,    kCmdAppendList,
                                 kCmdRemoveNonPdf,    kCmdOptions,     kCmdResetAll,
                                 kCmdResetCount,      kCmdForgetCounts};

bool OffWhileBusy(int id) {
  return std::find(std::begin(kOffWhileBusy), std::end(kOffWhileBusy), id) !=
         std::end(kOffWhileBusy);
}

const MenuLayout& ContextMenuLayout() {
  static const MenuLayout menu{"Options",
                               {{kCmdContextMoveUp, "&Move Up\tCtrl+A"},
                                {kCmdContextMoveDown, "Move Down\tCtrl+Z"},
                                {0, nullptr},
                                {kCmdOpen, "&Open"},
                                {0, nullptr},
                                {kCmdResetCount, "&Reset Count"},
                                {kCmdDeleteSelected, "&Delete"}}};
  return menu;
}

}  // namespace

class MainWindow::SelectionMirror final : public FileTableObserver {
 public:
  explicit SelectionMirror(MainWindow& window) : window_(window) {}
  void RowStateChanged(int row) override { window_.MirrorRowState(row); }
  void RowStatesChanged(int first, int last) override { window_.MirrorRowStates(first, last); }

 private:
  MainWindow& window_;
};

MainWindow::MainWindow(MainWindowOptions options) : options_(std::move(options)) {
  InitResources();
  UseDialogFont(this);
  setWindowTitle(DisplayText(kProgramTitle));
  setWindowIcon(QIcon(QStringLiteral(":/quorvel.png")));
  setAcceptDrops(true);

  WorkerPoolOptions poolOptions;
  poolOptions.workerPath = options_.workerPath.empty() ? DefaultWorkerPath() : options_.workerPath;
  poolOptions.jobs = options_.jobs;
  pool_ = std::make_unique<WorkerPool>(poolOptions);
  counter_ = std::make_unique<PageCounter>(*pool_);
  CachedCounterOptions cacheOptions;
  cacheOptions.cacheFile = DefaultCountCachePath();
  cacheOptions.engine = CountEngineIdentity(poolOptions.workerPath);
  cacheOptions.enabled = [this] {
    return controller_ != nullptr && controller_->GetSettings().m_bRememberCounts != 0;
  };
  // Said after the slice that found it, not from inside the run's step.
  cacheOptions.say = [this](const std::string& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { host_->ShowNotice(text); }, Qt::QueuedConnection);
  };
  cachedCounter_ = std::make_unique<CachedCounter>(*counter_, std::move(cacheOptions));

  BuildControls();
  selectionMirror_ = std::make_unique<SelectionMirror>(*this);
  table_.AddObserver(selectionMirror_.get());
  host_ = std::make_unique<QtHost>(
      this, [this](bool fromControls, DialogData& values) { ExchangeData(fromControls, values); });
  controller_ = std::make_unique<PageCountController>(table_, *host_, *cachedCounter_);
  if (QGuiApplication::platformName() == QLatin1String("xcb")) windows_ = OpenX11Windows();
  validator_ = std::make_unique<ReaderValidator>(windows_.get());
  controller_->SetValidator(validator_.get());
  controller_->SetJobObserver([this](bool running) { SetBusy(running); });
  // The flag follows the box the moment the user sets it, so no later exchange of the
  // totals can bring an old value back.
  connect(subFolders_, &QCheckBox::toggled, this,
          [this](bool checked) { controller_->Data().m_bSubFolders = checked ? 1 : 0; });

  BuildMenus();
  BuildAccelerators();
  // F1 in any window of the program, modal dialogs included.
  QCoreApplication::instance()->installEventFilter(new HelpKeyFilter(this));

  // Small enough for any screen, never so small that controls overlap or a total is cut.
  setMinimumSize(MinimumOuterSize(LayoutMetrics()) - QSize(2 * kSizingBorder, 2 * kSizingBorder));
  resize(640, 440);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  ExchangeData(false, controller_->Data());
  Settings settings;
  settings.ReadSettings();
  controller_->SetSettings(settings);
}

MainWindow::~MainWindow() {
  // Work under way ends first, while the table, the counter and the controller it uses
  // are all still there (its driver is a child of the window, destroyed after them).
  EndWork();
  // The controller, the mirror and the model observe the table: they go before it.
  controller_.reset();
  table_.RemoveObserver(selectionMirror_.get());
  delete view_;
  view_ = nullptr;
  delete model_;
  model_ = nullptr;
}

void MainWindow::BuildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);

  model_ = new FileTableModel(table_);
  view_ = new QTableView(central);
  view_->setModel(model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setShowGrid(true);
  view_->setWordWrap(false);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
  view_->horizontalHeader()->setSectionsMovable(true);
  view_->horizontalHeader()->setHighlightSections(false);
  view_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The date columns are widened where the font needs it, so a date is never cut.
  const int dateWidth =
      view_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 14;
  for (int c = 0; c < kColumnCount; ++c) {
    const int width = kColumns[static_cast<size_t>(c)].width;
    const bool date = c == kColumnCreated || c == kColumnModified;
    view_->setColumnWidth(c, date ? std::max(width, dateWidth) : width);
  }
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::SyncSelectionToTable);
  connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid() && !syncingSelection_) {
              table_.SetRowState(current.row(), table_.IsSelected(current.row()), true);
            }
          });
  connect(view_, &QWidget::customContextMenuRequested, this, &MainWindow::OnListRightClick);
  connect(view_, &QAbstractItemView::doubleClicked, this,
          [this] { controller_->Rows().OnListDoubleClick(); });
  // The logical index: the column's own, also after its header was dragged elsewhere.
  connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { controller_->Sorting().OnColumnClick(column); });

  // "&&" in the label's text shows one ampersand.
  dropHint_ = new QLabel(QStringLiteral("Drag && Drop files into list below")
                             .replace(QStringLiteral("&&"), QStringLiteral("&")),
                         central);
  dropHint_->setGeometry(183, 4, 210, 18);
  subFolders_ = new QCheckBox(QStringLiteral("Scan Includes Sub Folders"), central);
  subFolders_->setLayoutDirection(Qt::RightToLeft);
  subFolders_->setGeometry(400, 4, 200, 18);

  count_ = new QPushButton(QStringLiteral("&Count files in list"), central);
  close_ = new QPushButton(QStringLiteral("&Close"), central);
  for (QPushButton* b : {count_, close_}) b->setAutoDefault(false);
  itemsLabel_ = new QLabel(QStringLiteral("Items:"), central);
  pagesLabel_ = new QLabel(QStringLiteral("Pages:"), central);
  items_ = new QLineEdit(central);
  pages_ = new QLineEdit(central);
  for (QLineEdit* e : {items_, pages_}) e->setReadOnly(true);
  totalsTimer_ = new QTimer(this);
  totalsTimer_->setSingleShot(true);
  totalsTimer_->setInterval(0);
  connect(totalsTimer_, &QTimer::timeout, this, &MainWindow::ShowTotals);

  link_ = new LinkLabel(QStringLiteral("Go to Brindlecote Website"), central);
  link_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Its box reaches up under the totals' boxes; the text starts below them.
  link_->setContentsMargins(0, 6, 0, 0);
  link_->SetAddress(DisplayText(kMakerWebSite));
  link_->ShowUnderlined(true);
  link_->Attach();
  // Its box reaches under the totals' boxes: they stay on top and take their own clicks.
  link_->lower();

  // One tab stop per control in the classic dialog's order; the table is one stop, not
  // a walk through its cells.
  view_->setTabKeyNavigation(false);
  QWidget* const order[] = {count_, view_, subFolders_, close_, items_, pages_, link_};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // An inline count is long work like a job; a count that is a job nests inside.
  connect(count_, &QPushButton::clicked, this, [this] {
    SetBusy(true);
    OnCountFiles();
    SetBusy(false);
  });
  connect(close_, &QPushButton::clicked, this, [this] { OnCommand(kCmdExit); });
}

void MainWindow::BuildMenus() {
  auto addItems = [this](QMenu* menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
      if (item.id == 0) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromUtf8(item.text));
      action->setData(item.id);
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
  };
  for (const MenuLayout& menu : MainMenu()) {
    addItems(menuBar()->addMenu(QString::fromUtf8(menu.title)), menu.items);
  }
  context_ = new QMenu(QString::fromUtf8(ContextMenuLayout().title), this);
  addItems(context_, ContextMenuLayout().items);
}

void MainWindow::BuildAccelerators() {
  // Window-wide, so they win over the table's own Ctrl+A (select all) and keys.
  const std::pair<QKeySequence, int> accelerators[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_A), kCmdAccelMoveUp},
      {QKeySequence(Qt::Key_Delete), kCmdDeleteKey},
      {QKeySequence(Qt::CTRL | Qt::Key_Z), kCmdAccelMoveDown},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), kCmdSummary},
  };
  for (const auto& [keys, id] : accelerators) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    const int command = id;
    connect(shortcut, &QShortcut::activated, this, [this, command] { OnCommand(command); });
  }
  // The Count button's Alt+C while the button is off says why; at other times the
  // buttons' own mnemonics take the key (see ApplyCommandStates).
  busyCountKey_ = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_C), this);
  busyCountKey_->setContext(Qt::WindowShortcut);
  busyCountKey_->setEnabled(false);
  connect(busyCountKey_, &QShortcut::activated, this, [this] { SayBusy(count_); });
}

bool MainWindow::CommandEnabled(int id) const { return busyDepth_ == 0 || !OffWhileBusy(id); }

QString MainWindow::BusyNotice() {
  return QStringLiteral("Not available while the current task runs.\nPress Escape to stop it.");
}

void MainWindow::SayBusy(QWidget* near) {
  QWidget* anchor = near != nullptr && near->isVisible() ? near : this;
  QToolTip::showText(anchor->mapToGlobal(anchor->rect().center()), BusyNotice(), anchor);
}

void MainWindow::SetBusy(bool busy) {
  if (busy) {
    if (busyDepth_++ > 0) return;
    focusBefore_ = focusWidget();
    ApplyCommandStates();
    // Switching a focused control off moves the focus on; remember where it went, so
    // a focus the user moves later is left alone. A click or a key in the window counts
    // as moving it too: a click into the table that already had the focus is a choice.
    focusDuring_ = focusWidget();
    userActed_ = false;
    QCoreApplication::instance()->installEventFilter(this);
    return;
  }
  if (busyDepth_ == 0 || --busyDepth_ > 0) return;
  QCoreApplication::instance()->removeEventFilter(this);
  ApplyCommandStates();
  QWidget* before = focusBefore_.data();
  if (before != nullptr && !userActed_ && before != focusWidget() &&
      focusWidget() == focusDuring_.data() && before->isEnabled() && before->isVisibleTo(this)) {
    before->setFocus(Qt::OtherFocusReason);
  }
  focusBefore_ = nullptr;
  focusDuring_ = nullptr;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget->window() == this) {
      const bool escape =
          type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
      if (!escape) userActed_ = true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::ApplyCommandStates() {
  const bool on = busyDepth_ == 0;
  count_->setEnabled(on);
  // Alt+C is the mnemonic of both "&Count files in list" and "&Close". While Count is
  // off, the key says why instead: left to Close alone, a user asking for a count would
  // end the program. Both buttons lend the key meanwhile (two owners make it ambiguous).
  for (QPushButton* button : {count_, close_}) {
    button->setShortcut(on ? QKeySequence::mnemonic(button->text()) : QKeySequence());
  }
  if (busyCountKey_ != nullptr) busyCountKey_->setEnabled(!on);
  QList<QAction*> actions = context_->actions();
  for (QAction* top : menuBar()->actions()) {
    if (top->menu() != nullptr) actions += top->menu()->actions();
  }
  for (QAction* action : actions) {
    if (OffWhileBusy(action->data().toInt())) action->setEnabled(on);
  }
}

bool MainWindow::StopWork() {
  bool stopped = false;
  if (controller_->JobRunning()) {
    controller_->StopJob();
    stopped = true;
  }
  if (host_->RunActive()) {
    host_->RequestStop();
    stopped = true;
  }
  if (ScanWindow* scan = host_->Scan()) {
    scan->OnStop();
    stopped = true;
  }
  return stopped;
}

QAction* MainWindow::ActionFor(int id) const {
  for (QAction* top : menuBar()->actions()) {
    if (!top->menu()) continue;
    for (QAction* a : top->menu()->actions()) {
      if (a->data().toInt() == id) return a;
    }
  }
  return nullptr;
}

void MainWindow::OnCommand(int id) {
  if (!CommandEnabled(id)) {
    SayBusy(this);
    return;
  }
  emit commandIssued(id);
  switch (id) {
    case kCmdExit: close(); break;
    case kCmdOptions: ShowOptions(); break;
    case kCmdForgetCounts: ForgetCounts(); break;
    case kCmdAbout: ShowAbout(); break;
    case kCmdOpen: controller_->Rows().OnOpen(); break;
    case kCmdDeleteSelected:
    case kCmdDeleteKey: controller_->Rows().OnDeleteSelected(); break;
    case kCmdSelectAll: controller_->Rows().OnSelectAll(); break;
    case kCmdClearAll: controller_->Rows().OnClearAll(); break;
    case kCmdResetCount: controller_->Rows().OnResetCountSelected(); break;
    case kCmdResetAll: controller_->Rows().OnResetAllPageCounts(); break;
    case kCmdRemoveNonPdf: controller_->Rows().OnRemoveNonPdf(); break;
    case kCmdContextMoveUp:
    case kCmdMoveUp:
    case kCmdAccelMoveUp: controller_->Sorting().OnMoveUp(); break;
    case kCmdContextMoveDown:
    case kCmdMoveDown:
    case kCmdAccelMoveDown: controller_->Sorting().OnMoveDown(); break;
    case kCmdSortUse: controller_->Sorting().OnSortByUse(); break;
    case kCmdSortFilename: controller_->Sorting().OnSortByFilename(); break;
    case kCmdSortFilesize: controller_->Sorting().OnSortByFilesize(); break;
    case kCmdSortStatus: controller_->Sorting().OnSortByStatus(); break;
    case kCmdSortPages: controller_->Sorting().OnSortByPageCount(); break;
    case kCmdSortCreated: controller_->Sorting().OnSortByCreated(); break;
    case kCmdSortModified: controller_->Sorting().OnSortByModified(); break;
    case kCmdScanDirectories:
      // An inline scan is long work like a job; a scan that is a job nests inside.
      SetBusy(true);
      OnScanDirectories();
      SetBusy(false);
      break;
    case kCmdLoadList: controller_->Lists().OnLoadFileList(); break;
    case kCmdAppendList: controller_->Lists().OnAppendFileList(); break;
    case kCmdSaveList: controller_->Lists().OnSaveFileList(); break;
    case kCmdSaveListAs: controller_->Lists().OnSaveAsFileList(); break;
    case kCmdCsvReport: controller_->Reporting().OnGenerateCsvReport(); break;
    case kCmdTextReport: controller_->Reporting().OnGenerateTextReport(); break;
    case kCmdSummary: ShowSummary(); break;
    case kCmdSaveSpreadsheet: SaveSpreadsheet(); break;
    case kCmdWebsite:
      // Whatever the outcome: no message, and the link keeps its colour.
      link_->OpenAddress(DisplayText(kMakerWebSite));
      break;
    case kCmdHtmlHelp: WinHelp(this, HelpContextFor(this)); break;
    case kCmdEmailBug: controller_->BugReport().OnEmailBugReport(); break;
    default:
      // Commands that have no behaviour in this version yet.
      break;
  }
}

void MainWindow::OnScanDirectories() {
  // The scan is a job: this returns once it has started, and the event loop drives it.
  controller_->Scan().OnScanDirectories();
}

void MainWindow::OnCountFiles() {
  // Not inside a scan, and not inside another count (it would count the rows twice into
  // one total): the button is off meanwhile.
  if (controller_->Scan().Scanning() || controller_->JobRunning()) return;
  controller_->OnCountFiles();
}

void MainWindow::ExchangeData(bool fromControls, DialogData& values) {
  if (fromControls) {
    values.m_bSubFolders = subFolders_->isChecked() ? 1 : 0;
    return;
  }
  shownItems_ = values.m_nItems;
  shownPages_ = values.m_lTotalPages;
  // A scan brings the totals here once for every row it adds, and laying out a box's
  // text each time took a third of the scan: there they follow at the next drain.
  if (controller_ != nullptr && controller_->Scan().Scanning()) {
    if (!totalsTimer_->isActive()) totalsTimer_->start();
  } else {
    ShowTotals();
  }
  // The check box is not written here: it holds what the user set, and the flag
  // follows it (see the constructor).
}

void MainWindow::ShowTotals() {
  totalsTimer_->stop();
  for (auto [box, total] : {std::pair{items_, shownItems_}, std::pair{pages_, shownPages_}}) {
    box->setText(QString::number(total));
    box->setCursorPosition(0);  // a number reads from its first digit
  }
}

void MainWindow::MirrorRowState(int row) {
  if (syncingSelection_) return;
  syncingSelection_ = true;
  QItemSelectionModel* selection = view_->selectionModel();
  const QModelIndex index = model_->index(row, 0);
  const auto rows = QItemSelectionModel::Rows;
  selection->select(index, (table_.IsSelected(row) ? QItemSelectionModel::Select
                                                   : QItemSelectionModel::Deselect) |
                               rows);
  if (table_.IsFocused(row)) selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  syncingSelection_ = false;
}

void MainWindow::MirrorRowStates(int first, int last) {
  if (syncingSelection_ || first > last) return;
  syncingSelection_ = true;
  // Runs of equal state as ranges: selecting 100,000 rows one by one is quadratic.
  QItemSelection selectRuns;
  QItemSelection deselectRuns;
  const int lastColumn = kColumnCount - 1;
  for (int row = first; row <= last;) {
    const bool selected = table_.IsSelected(row);
    int end = row;
    while (end < last && table_.IsSelected(end + 1) == selected) ++end;
    (selected ? selectRuns : deselectRuns)
        .select(model_->index(row, 0), model_->index(end, lastColumn));
    row = end + 1;
  }
  QItemSelectionModel* selection = view_->selectionModel();
  if (!deselectRuns.isEmpty()) selection->select(deselectRuns, QItemSelectionModel::Deselect);
  if (!selectRuns.isEmpty()) selection->select(selectRuns, QItemSelectionModel::Select);
  const int focused = table_.FocusedRow();
  if (focused >= first && focused <= last) {
    selection->setCurrentIndex(model_->index(focused, 0), QItemSelectionModel::NoUpdate);
  }
  syncingSelection_ = false;
}

void MainWindow::OnListRightClick(const QPoint& at) {
  if (table_.SelectedCount() == 0) return;
  // The chosen item runs its command before exec returns.
  context_->exec(view_->viewport()->mapToGlobal(at));
  repaint();
}

void MainWindow::SyncSelectionToTable(const QItemSelection& selected,
                                      const QItemSelection& deselected) {
  if (syncingSelection_) return;
  syncingSelection_ = true;
  // Only the rows that changed: a large table stays quick to click in.
  const QItemSelectionModel* selection = view_->selectionModel();
  for (const QItemSelection* changed : {&deselected, &selected}) {
    for (const QItemSelectionRange& range : *changed) {
      for (int row = range.top(); row <= range.bottom(); ++row) {
        const bool isSelected = selection->isRowSelected(row, {});
        if (isSelected != table_.IsSelected(row)) {
          table_.SetRowState(row, isSelected, table_.IsFocused(row));
        }
      }
    }
  }
  syncingSelection_ = false;
}

QSize MainWindow::OuterSize() const {
  // The window with its menu bar and a 4-pixel sizing border on each side. X11 window
  // managers draw title bars of any height (or none) outside the window; counting them
  // would push the bottom row of controls out of sight under some themes.
  return size() + QSize(2 * kSizingBorder, 2 * kSizingBorder);
}

MainLayoutMetrics MainWindow::LayoutMetrics() const {
  MainLayoutMetrics metrics;
  metrics.totalsBoxWidth = TotalsBoxWidth(*items_);
  metrics.topRowRight =
      std::max(dropHint_->geometry().right(), subFolders_->geometry().right()) + 1;
  metrics.tableMinHeight = view_->horizontalHeader()->sizeHint().height() +
                           view_->verticalHeader()->defaultSectionSize() +
                           view_->horizontalScrollBar()->sizeHint().height() +
                           2 * view_->frameWidth();
  return metrics;
}

void MainWindow::LayOut() {
  const MainLayout layout = ComputeMainLayout(OuterSize(), LayoutMetrics());
  view_->setGeometry(layout.table);
  link_->setGeometry(layout.link);
  count_->setGeometry(layout.count);
  close_->setGeometry(layout.close);
  items_->setGeometry(layout.itemsBox);
  itemsLabel_->setGeometry(layout.itemsLabel);
  pages_->setGeometry(layout.pagesBox);
  pagesLabel_->setGeometry(layout.pagesLabel);
  update();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LayOut();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  LayOut();
  if (!splashShown_ && options_.showSplash) {
    splashShown_ = true;
    QTimer::singleShot(1, this, &MainWindow::ShowSplash);
  }
}

void MainWindow::ShowSplash() {
  // The splash is centred over the window as it stands framed on the screen: wait (briefly)
  // until the window manager has framed and shown it.
  constexpr int kWaitMs = 10;
  constexpr int kMostWaits = 100;
  if (windowHandle() != nullptr && !windowHandle()->isExposed() && splashWaits_++ < kMostWaits) {
    QTimer::singleShot(kWaitMs, this, &MainWindow::ShowSplash);
    return;
  }
  SplashScreen splash(this);
  splash.exec();
}

void MainWindow::ShowAbout() {
  AboutBox about(this);
  about.exec();
}

void MainWindow::ShowOptions() {
  Settings settings = controller_->GetSettings();
  OptionsDialog dialog(settings, *host_, this);
  dialog.Run();
  controller_->SetSettings(settings);
}

void MainWindow::ForgetCounts() {
  const std::string problem = cachedCounter_->Forget();
  if (!problem.empty()) {
    host_->ShowNotice("The remembered counts cannot be forgotten (" + problem + ").");
  }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A focused push button takes either Enter key, as in any dialog. Elsewhere Enter
      // does nothing: a key pressed once too often must not end the program and lose
      // the table (Close, Alt+F4 and File > Exit do that).
      if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
        button->click();
      }
      return;
    case Qt::Key_Escape:
      // Stops the work under way, as its "&Stop" does; otherwise nothing.
      StopWork();
      return;
    default: QMainWindow::keyPressEvent(event);
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Ends the program at once: the work under way stops here, asking nothing.
  EndWork();
  QMainWindow::closeEvent(event);
}

void MainWindow::EndWork() {
  if (!controller_) return;
  controller_->Scan().Abandon();
  if (host_->RunActive()) host_->RequestStop();
  host_->EndJobs();
  controller_->Scan().Abandon();  // the job is gone now: so is the Scan window
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  DropUriList(event->mimeData()->data(QStringLiteral("text/uri-list")));
  event->acceptProposedAction();
}

void MainWindow::DropUriList(const QByteArray& uriList) {
  OnDropFiles(table_, PathsFromUriList(std::string_view(uriList.constData(),
                                                        static_cast<size_t>(uriList.size()))));
}

void MainWindow::ShowSummary() {
  if (!summary_) {
    summary_ = std::make_unique<SummaryWindow>(
        table_,
        [this] {
          return host_->GetOpenFileName(
              {"Open Price List", {{"*.ini", "*.ini"}, {"All Files *.*", "*.*"}}, "ini"});
        },
        this);
    // A price list beside the settings is the shop's own: it is read when there is one.
    if (QFileInfo(QString::fromUtf8(kPriceListFileName)).isFile()) {
      summary_->LoadPriceList(std::string(kPriceListFileName));
    }
  } else {
    summary_->Refresh();
  }
  summary_->show();
  summary_->raise();
  summary_->activateWindow();
}

void MainWindow::SaveSpreadsheet() {
  const std::string caption = "Save as Spreadsheet";
  const std::optional<std::string> path = host_->GetSaveFileName(
      {caption, {{"Spreadsheet *.xlsx", "*.xlsx"}, {"All Files *.*", "*.*"}}, "xlsx"});
  if (!path) return;
  // A workbook is somebody's work: it is replaced only when the user says so. (The list
  // files and reports are replaced without a question, as they always were.)
  struct stat info {};
  if (::stat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      host_->AskYesNo(*path + " already exists.\nDo you want to replace it?", caption) !=
          Answer::kYes) {
    return;
  }
  std::string problem;
  const PriceList* prices = summary_ ? summary_->Prices() : nullptr;
  if (!WriteXlsx(table_, Summarise(table_), prices, *path, problem)) {
    host_->ShowMessage("Can't write to " + *path + ": " + problem, caption);
    return;
  }
  host_->ShowMessage("Saved " + *path, caption);
}

}  // namespace quorvel
