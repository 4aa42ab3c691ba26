// SPDX-License-Identifier: GPL-3.0-or-later
// List files and reports from the main window's menus, under Xvfb: the dialogs they ask,
// the title, the rows, the files written, a cancelled load that changes nothing, and a
// window that stays live while a long list loads (a job its event loop drives).
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "DialogRecorder.h"
#include "WindowFixture.h"
#include "table/FileRow.h"
#include "ui/MainWindow.h"

using namespace quorvel;

namespace {

// A file that is missing or cannot be opened reads as an empty string, because a failed stream's
// iterator already equals the end iterator. Such a file therefore shows up as a mismatch in the
// caller's comparison, not as an error here.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One line per row as "Use|Filename|Status", so two tables can be compared as plain text. Page
// counts are not part of it: a test that cares about pages has to check them itself.
QString Rows(const FileTable& table) {
  QStringList rows;
  for (int r = 0; r < table.RowCount(); ++r) {
    rows << QString::fromStdString(table.GetCellText(r, kColumnUse) + "|" +
                                   table.GetCellText(r, kColumnFilename) + "|" +
                                   table.GetCellText(r, kColumnStatus));
  }
  return rows.join(QLatin1Char('\n'));
}

}  // namespace

// Each test makes its own window, then queues in dialogs_ the paths and answers its dialogs will
// need, then triggers a menu command. The order matters: dialogs_ is handed to the fixture by
// MakeWindow(), so it must not be used before that call.
class ListsWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MainWindow> MakeWindow() { return test::MakeShownWindow(dialogs_); }
  static void Trigger(MainWindow& window, int id) {
    QAction* action = window.ActionFor(id);
    // QVERIFY2 returns from this helper only. With no action for the id the test is marked as
    // failed and the null pointer is not used, but the calling test goes on with its next line.
    QVERIFY2(action != nullptr, qPrintable(QString::number(id)));
    action->trigger();
  }

  QTemporaryDir dir_;
  std::unique_ptr<test::DialogRecorder> dialogs_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(QDir::setCurrent(dir_.path()));
  }

  void saveAsClearLoadFromTheMenus() {
    auto window = MakeWindow();
    const std::string list = dir_.filePath(QStringLiteral("saved.lst")).toStdString();
    AppendFileRow(window->Table(), "/a.pdf", true);
    AppendFileRow(window->Table(), "/b.pdf", false);
    const QString before = Rows(window->Table());
    // The first path answers the save dialog and the second the open dialog. Both name the same
    // file, so what was saved is what gets loaded.
    dialogs_->paths = {list, list};
    Trigger(*window, kCmdSaveListAs);
    // A row in use is written as its bare path and a row not in use with a leading "~", each ended
    // by CR LF.
    QCOMPARE(ReadAll(list), std::string("/a.pdf\r\n~/b.pdf\r\n"));
    window->Table().DeleteAllRows();
    Trigger(*window, kCmdLoadList);
    // Loading goes on after the command returns. QTRY_VERIFY keeps the event loop turning until
    // the job ends; comparing the rows at once could see a part of them.
    QTRY_VERIFY(!window->Controller().JobRunning());
    QCOMPARE(Rows(window->Table()), before);
    QCOMPARE(window->windowTitle(), QString::fromStdString("Quorvel v1.05  [" + list + "]"));
    QCOMPARE(window->ItemsBox()->text(), QStringLiteral("2"));
    QCOMPARE(dialogs_->messages, std::vector<std::string>{"List File Saved OK: " + list});
    QCOMPARE(dialogs_->fileDialogs.size(), size_t{2});
    QCOMPARE(dialogs_->fileDialogs[0].title, std::string("Save List File"));
    QCOMPARE(dialogs_->fileDialogs[1].title, std::string("Open List File"));
  }

  void reportsFromTheMenus() {
    auto window = MakeWindow();
    AppendFileRow(window->Table(), "/x,y.pdf", true);
    window->Table().SetCellText(0, kColumnPages, "4");
    window->Table().SetCellText(0, kColumnStatus, "Done");
    const std::string csv = dir_.filePath(QStringLiteral("r.csv")).toStdString();
    const std::string txt = dir_.filePath(QStringLiteral("r.txt")).toStdString();
    dialogs_->paths = {csv, txt};
    dialogs_->answers = {Answer::kNo, Answer::kYes, Answer::kNo,
                         Answer::kNo, Answer::kNo,  Answer::kNo};
    Trigger(*window, kCmdCsvReport);
    Trigger(*window, kCmdTextReport);
    // The comma inside the file name is why the first field is quoted. The last line holds the
    // total in the fifth field, under the page counts, and the status "Done" is reported as "OK".
    QCOMPARE(ReadAll(csv), "\"/x,y.pdf\",0,,,4,OK\r\n,,,,4\r\n");
    // Fixed columns: "4" and nine spaces fill 10 characters, and the 8 characters of "/x,y.pdf"
    // with 52 spaces fill 60.
    QCOMPARE(ReadAll(txt), "4         /x,y.pdf" + std::string(52, ' ') + "\r\n");
    QCOMPARE(dialogs_->messages,
             (std::vector<std::string>{"File Saved: Done", "File Saved: Done"}));
    QCOMPARE(dialogs_->unexpected, std::vector<std::string>{});
  }

  // The window starts with its defaults whatever stands in the way of "setup.ini" (before:
  // a folder aborted the program, a FIFO hung it, /dev/zero was read without end).
  void startsWhenSetupIniIsNotAFile_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"folder", "fifo", "devzero"}) QTest::newRow(kind) << kind;
  }
  void startsWhenSetupIniIsNotAFile() {
    QFETCH(QString, kind);
    QTemporaryDir here;
    // The window looks for "setup.ini" in the current folder, so the change of folder has to come
    // before MakeWindow().
    QVERIFY(QDir::setCurrent(here.path()));
    const std::string ini = here.filePath(QStringLiteral("setup.ini")).toStdString();
    if (kind == QLatin1String("folder")) QVERIFY(QDir().mkdir(QString::fromStdString(ini)));
    if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo(ini.c_str(), 0644), 0);
    if (kind == QLatin1String("devzero")) QCOMPARE(::symlink("/dev/zero", ini.c_str()), 0);
    auto window = MakeWindow();
    // Goes back before the first check, since a failing check returns at once and "here" is
    // deleted on return.
    QVERIFY(QDir::setCurrent(dir_.path()));
    const Settings& settings = window->Controller().GetSettings();
    QCOMPARE(settings.m_bValidate, 0);
    QCOMPARE(settings.m_bAutoRemove, 0);
    QCOMPARE(settings.m_strAcrobatPath, std::string(kDefaultAcrobatPath));
  }

  // Cancel in the open dialog keeps the rows and both totals; nothing was deleted first.
  // A list that was not read (or read in part) never becomes the current list: Save
  // then writes the list that was current before (or default.lst), never over that file.
  void aListNotReadIsNeverWrittenBySave_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("currentBefore");
    // Four kinds, each with and without a current list, make eight runs.
    for (const char* kind : {"too large", "missing", "folder", "stopped"}) {
      QTest::addRow("%s, no list before", kind) << QString::fromUtf8(kind) << false;
      QTest::addRow("%s, a list before", kind) << QString::fromUtf8(kind) << true;
    }
  }

  void aListNotReadIsNeverWrittenBySave() {
    QFETCH(QString, kind);
    QFETCH(bool, currentBefore);
    QTemporaryDir here;
    QVERIFY(QDir::setCurrent(here.path()));
    auto window = MakeWindow();
    // The title of a window that has no list yet. A stopped load is expected to bring it back.
    const std::string title = window->windowTitle().toStdString();
    const std::string before = (here.path() + QStringLiteral("/before.lst")).toStdString();
    const std::string refused = (here.path() + QStringLiteral("/refused.lst")).toStdString();
    std::string refusedBytes;
    // "missing" has no branch below: nothing is created at the refused path.
    if (kind == QStringLiteral("too large")) {
      // 300 MiB of nothing, made in no time (a sparse file).
      QFile big(QString::fromStdString(refused));
      QVERIFY(big.open(QIODevice::WriteOnly));
      QVERIFY(big.resize(qint64{300} << 20));
    } else if (kind == QStringLiteral("folder")) {
      QVERIFY(QDir().mkdir(QString::fromStdString(refused)));
    } else if (kind == QStringLiteral("stopped")) {
      for (int i = 0; i < 30000; ++i) refusedBytes += "/missing/" + std::to_string(i) + ".pdf\r\n";
      // The temporary stream is destroyed at the end of this statement, so the bytes are written
      // out before the load opens the file.
      std::ofstream(refused, std::ios::binary) << refusedBytes;
    }
    AppendFileRow(window->Table(), "/a.pdf", true);
    if (currentBefore) {
      // Saving under this name makes before.lst the current list, which the title and a later Save
      // then follow.
      dialogs_->paths.push_back(before);
      Trigger(*window, kCmdSaveListAs);
    }
    const QString titleBefore = window->windowTitle();
    // The save above may have left its own message, and the checks below expect an exact list of
    // messages.
    dialogs_->messages.clear();
    dialogs_->paths.push_back(refused);
    Trigger(*window, kCmdLoadList);
    if (kind == QStringLiteral("stopped")) {
      // Escape once the first rows are in.
      QTRY_VERIFY(window->Table().RowCount() > 0 &&
                  window->Table().GetCellText(0, kColumnFilename) != "/a.pdf");
      // Row 0 no longer being "/a.pdf" means the load has begun to replace the table, so the key
      // arrives in the middle of the job.
      QTest::keyClick(window.get(), Qt::Key_Escape);
      QTRY_VERIFY(!window->Controller().JobRunning());
      QVERIFY(window->Table().RowCount() < 30000);
      QVERIFY2(window->windowTitle() == QString::fromStdString(title),
               qPrintable(window->windowTitle()));
    } else {
      // A refused list is reported before the command returns, so there is no job to wait for.
      QVERIFY(!window->Controller().JobRunning());
      QCOMPARE(dialogs_->messages.size(), size_t{1});
      // rfind with position 0 tests for a prefix; the text after the path is left open.
      QVERIFY2(dialogs_->messages[0].rfind("Can't read list file.: " + refused, 0) == 0,
               dialogs_->messages[0].c_str());
      QCOMPARE(window->windowTitle(), titleBefore);
    }
    dialogs_->messages.clear();
    Trigger(*window, kCmdSaveList);
    // A stopped load has already replaced the rows, so even with before.lst current the next Save
    // goes to default.lst. A refusal leaves the earlier list current: "folder" with a list before
    // expects before.lst.
    const std::string written = kind == QStringLiteral("stopped") || !currentBefore
                                    ? (here.path() + QStringLiteral("/default.lst")).toStdString()
                                    : before;
    QCOMPARE(dialogs_->messages,
             std::vector<std::string>{"List File Saved OK: " +
                                      (written == before ? before : std::string("default.lst"))});
    // The refused file is as it was.
    if (kind == QStringLiteral("too large")) {
      // 300 << 20 is 300 * 1048576 = 314572800, the size given to the sparse file above.
      QCOMPARE(QFileInfo(QString::fromStdString(refused)).size(), qint64{314572800});
      std::ifstream in(refused, std::ios::binary);
      // The first byte starts as 1, so a read that delivers nothing fails the comparison with
      // zeros.
      char head[16] = {1};
      in.read(head, sizeof head);
      QCOMPARE(QByteArray(head, sizeof head), QByteArray(sizeof head, '\0'));
    } else if (kind == QStringLiteral("missing")) {
      QVERIFY(!QFileInfo::exists(QString::fromStdString(refused)));
    } else if (kind == QStringLiteral("folder")) {
      QVERIFY(QFileInfo(QString::fromStdString(refused)).isDir());
    } else {
      QVERIFY(ReadAll(refused) == refusedBytes);
    }
    QVERIFY(QDir::setCurrent(dir_.path()));
  }

  void loadThenCancelKeepsTheTable() {
    auto window = MakeWindow();
    AppendFileRow(window->Table(), "/a.pdf", true);
    window->Table().SetCellText(0, kColumnPages, "7");
    window->Controller().Data().m_lTotalPages = 7;
    // With false the values go from Data() to the boxes, so "Pages:" shows 7 before the dialog is
    // cancelled.
    window->Controller().UpdateData(false);
    const QString before = Rows(window->Table());
    // An empty optional stands for Cancel in the file dialog.
    dialogs_->paths = {std::nullopt};
    Trigger(*window, kCmdLoadList);
    QCOMPARE(Rows(window->Table()), before);
    QCOMPARE(window->ItemsBox()->text(), QStringLiteral("1"));
    QCOMPARE(window->PagesBox()->text(), QStringLiteral("7"));
    QVERIFY(!window->Controller().JobRunning());
  }

  // The load is a job: the window's loop runs between its slices, so a timer ticks while
  // only part of the rows are in, and "Items:" follows them.
  void aLongListKeepsTheWindowLive() {
    auto window = MakeWindow();
    constexpr int kRows = 20000;
    std::string bytes;
    for (int i = 0; i < kRows; ++i) bytes += "/missing/" + std::to_string(i) + ".pdf\r\n";
    const std::string list = dir_.filePath(QStringLiteral("long.lst")).toStdString();
    std::ofstream(list, std::ios::binary) << bytes;
    int ticksWithPartRows = 0;
    QTimer timer;
    // A timer with interval 0 fires whenever the event loop is free. Ticks that see no rows or all
    // 20000 are not counted, so a load done in one go leaves the counter at 0.
    connect(&timer, &QTimer::timeout, this, [&] {
      const int rows = window->Table().RowCount();
      if (rows > 0 && rows < kRows) ++ticksWithPartRows;
    });
    timer.start(0);
    dialogs_->paths = {list};
    Trigger(*window, kCmdLoadList);
    // The command must return with the job still going; a load finished inside Trigger() fails
    // here.
    QVERIFY(window->Controller().JobRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!window->Controller().JobRunning(), 60000);
    timer.stop();
    QCOMPARE(window->Table().RowCount(), kRows);
    QCOMPARE(window->ItemsBox()->text(), QString::number(kRows));
    QVERIFY2(ticksWithPartRows > 0, "no event was handled while the rows arrived");
  }
};

QTEST_MAIN(ListsWindowTest)
#include "ListsWindowTest.moc"
