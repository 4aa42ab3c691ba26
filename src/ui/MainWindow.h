// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the file table, the totals, "&Count files in list", the menus and
// accelerators. Every command ends in the headless controller; this class only maps
// widgets to it.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <string>

#include "control/PageCountController.h"
#include "count/CachedCounter.h"
#include "count/PageCounter.h"
#include "count/ReaderValidation.h"
#include "count/WorkerPool.h"
#include "table/FileTable.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QShortcut;
class QItemSelection;
class QTableView;
class QTimer;

namespace quorvel {

class FileTableModel;
class LinkLabel;
class QtHost;
class SummaryWindow;
struct MainLayoutMetrics;

// Command ids of the menus, buttons and accelerators.
enum CommandId : int {
  kCmdAbout = 16,
  kCmdScanDirectories = 32771,
  kCmdExit = 32772,
  kCmdDeleteSelected = 32773,
  kCmdOpen = 32774,
  kCmdSelectAll = 32775,
  kCmdClearAll = 32776,
  kCmdCsvReport = 32777,
  kCmdTextReport = 32778,
  kCmdRemoveNonPdf = 32779,
  kCmdSortFilename = 32780,
  kCmdSortFilesize = 32781,
  kCmdSortStatus = 32783,
  kCmdSortPages = 32784,
  kCmdSortUse = 32785,
  kCmdResetCount = 32786,
  kCmdDeleteKey = 32787,
  kCmdResetAll = 32788,
  kCmdLoadList = 32789,
  kCmdSaveList = 32790,
  kCmdSaveListAs = 32791,
  kCmdAppendList = 32792,
  kCmdWebsite = 32796,
  kCmdEmailBug = 32798,
  kCmdHtmlHelp = 32799,
  kCmdContextMoveUp = 32800,
  kCmdContextMoveDown = 32801,
  kCmdMoveUp = 32802,
  kCmdMoveDown = 32803,
  kCmdAccelMoveUp = 32804,
  kCmdAccelMoveDown = 32805,
  kCmdSortCreated = 32806,
  kCmdSortModified = 32808,
  kCmdOptions = 32809,
  kCmdSummary = 32810,
  kCmdSaveSpreadsheet = 32811,
  kCmdForgetCounts = 32812,
};

struct MainWindowOptions {
  bool showSplash = true;
  std::string workerPath;  // empty: beside the program
  int jobs = 0;            // 0: one worker per core
};

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowOptions options = {});
  ~MainWindow() override;

  FileTable& Table() { return table_; }
  PageCountController& Controller() { return *controller_; }
  QtHost& Host() { return *host_; }
  QTableView* TableView() const { return view_; }
  FileTableModel* Model() const { return model_; }
  QPushButton* CountButton() const { return count_; }
  QPushButton* CloseButton() const { return close_; }
  QLineEdit* ItemsBox() const { return items_; }
  QLineEdit* PagesBox() const { return pages_; }
  // The Summary window, once Reports > "S&ummary..." has made it.
  SummaryWindow* Summary() const { return summary_.get(); }
  QCheckBox* SubFoldersBox() const { return subFolders_; }
  LinkLabel* WebLink() const { return link_; }
  QMenu* ContextMenu() const { return context_; }
  // The action of a menu command, or nullptr.
  QAction* ActionFor(int id) const;
  // Whether the command can be given now: the commands that would conflict with the work
  // under way are off until it ends.
  bool CommandEnabled(int id) const;
  // The text that says why a command is off, shown when its key is pressed meanwhile.
  static QString BusyNotice();

  // Runs one command as its menu item, button or key would.
  void OnCommand(int id);
  void OnCountFiles();
  // "&Scan Directories for Files".
  void OnScanDirectories();
  // Files dropped from a file manager: the raw "text/uri-list" bytes.
  void DropUriList(const QByteArray& uriList);
  void LayOut();
  // What the layout needs to know of the fonts and the fixed controls.
  MainLayoutMetrics LayoutMetrics() const;
  // The outer size the layout formulas are written for.
  QSize OuterSize() const;
  static constexpr int kSizingBorder = 4;

 signals:
  void commandIssued(int id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void BuildAccelerators();
  // Long work (a job, or a count or scan that still runs inline) starts (true) or ends
  // (false); calls nest. While any runs, the conflicting commands are off, and when the
  // last ends the focus goes back where it was, unless the user has moved it meanwhile.
  void SetBusy(bool busy);
  void ApplyCommandStates();
  // Escape: asks the work under way to stop; false when nothing runs.
  bool StopWork();
  // The window closes: the work under way ends now (workers' files given up, the count
  // cache written), with no message and no question.
  void EndWork();
  // A key of a command that is off: says why instead of doing nothing.
  void SayBusy(QWidget* near);
  void ExchangeData(bool fromControls, DialogData& values);
  // Items and Pages as last exchanged.
  void ShowTotals();
  void SyncSelectionToTable(const QItemSelection& selected, const QItemSelection& deselected);
  void ShowSplash();
  void ShowAbout();
  void ShowOptions();
  // Reports > "S&ummary..." and "Save as &Spreadsheet...".
  void ShowSummary();
  void SaveSpreadsheet();
  // "Forget remembered counts" (Setup menu): empties the count cache.
  void ForgetCounts();

  // Selection set by commands on the table shows in the view.
  class SelectionMirror;
  void MirrorRowState(int row);
  void MirrorRowStates(int first, int last);
  // Context menu 130 over the table, when a row is selected.
  void OnListRightClick(const QPoint& at);

  MainWindowOptions options_;
  FileTable table_;
  std::unique_ptr<SelectionMirror> selectionMirror_;
  bool syncingSelection_ = false;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<PageCounter> counter_;
  std::unique_ptr<CachedCounter> cachedCounter_;
  std::unique_ptr<QtHost> host_;
  std::unique_ptr<PageCountController> controller_;
  std::unique_ptr<TopLevelWindows> windows_;
  std::unique_ptr<ReaderValidator> validator_;
  // Made on first use; it watches table_, so it goes before the table does.
  std::unique_ptr<SummaryWindow> summary_;

  FileTableModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  QPushButton* count_ = nullptr;
  QPushButton* close_ = nullptr;
  QLineEdit* items_ = nullptr;
  QLineEdit* pages_ = nullptr;
  long shownItems_ = 0;
  long shownPages_ = 0;
  QTimer* totalsTimer_ = nullptr;  // runs while totals wait to be shown
  QLabel* itemsLabel_ = nullptr;
  QLabel* pagesLabel_ = nullptr;
  QCheckBox* subFolders_ = nullptr;
  QLabel* dropHint_ = nullptr;
  LinkLabel* link_ = nullptr;
  QMenu* context_ = nullptr;
  bool splashShown_ = false;
  int splashWaits_ = 0;
  int busyDepth_ = 0;
  QPointer<QWidget> focusBefore_;  // the focus when the work started
  QPointer<QWidget> focusDuring_;  // where switching the commands off put it
  bool userActed_ = false;         // a click or key in the window while the work ran
  QShortcut* busyCountKey_ = nullptr;
};

}  // namespace quorvel
