// SPDX-License-Identifier: GPL-3.0-or-later
// Help and support from the window, under Xvfb: "&HTML Help" and F1 reach the viewer
// with the context number of the window that has the focus, the viewer's own messages,
// back/forward and contents, the web site and the bug-report mail through a stand-in
// xdg-open that records what it is asked to open.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QRegularExpression>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <functional>
#include <iterator>

#include "DialogRecorder.h"
#include "WindowFixture.h"
#include "commands/BugReportMail.h"
#include "io/Settings.h"
#include "support/MakerInfo.h"
#include "ui/AboutBox.h"
#include "ui/HelpRouting.h"
#include "ui/HelpViewer.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/ProcessingWindow.h"
#include "ui/QtHost.h"

using namespace quorvel;

namespace {

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, because the
// iterator of a failed stream equals the end iterator at once; the polling on XdgLog() relies on
// this while the log does not exist yet.
std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream is a temporary that is closed at the end of the
// statement, so the bytes can be read back as soon as this returns. The folder must exist already,
// as no folder is made here.
void WriteAll(const QString& path, const std::string& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// Only the last part of the page's address, so the tests compare the same names whichever folder
// the topics came from. With no viewer the result is empty, which equals no topic name.
QString TopicFile() {
  HelpViewer* viewer = HelpViewer::Existing();
  return viewer ? viewer->Browser()->source().fileName() : QString();
}

}  // namespace

// Each test makes a window of its own, but the viewer is reached through a static function. A
// viewer may not outlive its window: f1WithShiftCtrlOrAltOpensNothing expects to find none at its
// start, whatever ran before it.
class HelpTest : public QObject {
  Q_OBJECT

 private:
  // Nothing else in this class sets `dialogs_`, so it may be used only after a window has been
  // made.
  std::unique_ptr<MainWindow> MakeWindow() { return test::MakeShownWindow(dialogs_); }

  // Runs `inside` from within the modal loop that `open` starts, then closes the dialog.
  static void InsideModal(const std::function<void()>& open,
                          const std::function<void(QWidget*)>& inside) {
    // `open` blocks until the dialog closes, so the work is queued first and the dialog's own
    // event loop runs it. A failed QVERIFY returns only from the function it stands in: one inside
    // `inside` still lets the dialog be closed, while one in this lambda leaves `ran` false for
    // the check after `open`.
    bool ran = false;
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      QVERIFY(modal != nullptr);
      inside(modal);
      ran = true;
      modal->close();
    });
    open();
    QVERIFY(ran);
  }

  std::string XdgLog() const { return ReadAll(xdgLog_); }

  QTemporaryDir dir_;
  QString xdgLog_;
  std::unique_ptr<test::DialogRecorder> dialogs_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    xdgLog_ = test::InstallFakeXdgOpen(dir_.path());
    // BROWSER can name another program for opening links, so a value set on the machine must not
    // have a say here.
    qunsetenv("BROWSER");
    QVERIFY(QDir::setCurrent(dir_.path()));
  }

  // Qt Test runs this after each test function, failed ones included. A folder override left
  // behind would send the next test to the wrong topics, and an old log line would satisfy its
  // wait for a newline at once.
  void cleanup() {
    HelpViewer::FolderOverride().clear();
    QFile::remove(xdgLog_);
  }

  void htmlHelpOpensTheMainWindowTopic() {
    auto window = MakeWindow();
    // The context number follows the window with the focus, so the focus is put in the main window
    // before the command is given.
    window->TableView()->setFocus();
    window->ActionFor(kCmdHtmlHelp)->trigger();
    HelpViewer* viewer = HelpViewer::Existing();
    QVERIFY(viewer != nullptr);
    QCOMPARE(viewer->Context(), 131174);
    QCOMPARE(TopicFile(), QStringLiteral("main-window.html"));
    // An empty message means a topic is shown and not one of the viewer's own notices.
    QCOMPARE(viewer->Message(), QString());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Quorvel Help"));
    QVERIFY(viewer->isVisible());
    // The viewer has a parent widget, and a child is a window of its own only when it is made as
    // one; this fails if it were embedded in the main window.
    QVERIFY(viewer->isWindow());
    // Found beside the program, where the build puts the topics.
    QCOMPARE(viewer->Folder(), HelpViewer::DefaultFolders().front());
    QCOMPARE(viewer->Browser()->documentTitle(), QStringLiteral("The main window"));
    QVERIFY(!dialogs_->requests.size());
    // Modeless: the main window still takes commands.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void eachWindowAsksForItsOwnTopic() {
    struct Case {
      const char* window;
      // Brings the window up and calls the given function with the widget that is to get the key.
      // The call has to come while the window is up, since a modal dialog is closed again before
      // `inWindow` returns.
      std::function<void(MainWindow&, const std::function<void(QWidget*)>&)> inWindow;
      int context;
      const char* file;
    };
    auto pressF1 = [](QWidget* w) { QTest::keyClick(w, Qt::Key_F1); };
    const std::vector<Case> cases{
        {"main window",
         [](MainWindow& w, const std::function<void(QWidget*)>& act) { act(w.TableView()); },
         131174, "main-window.html"},
        {"About box",
         [](MainWindow& w, const std::function<void(QWidget*)>& act) {
           InsideModal([&] { w.OnCommand(kCmdAbout); },
                       [&](QWidget* modal) {
                         QVERIFY(qobject_cast<AboutBox*>(modal) != nullptr);
                         // focusWidget() is null when nothing in the box has had the focus; the
                         // key then goes to the box itself.
                         act(modal->focusWidget() ? modal->focusWidget() : modal);
                       });
         },
         131172, "about.html"},
        {"Options dialog",
         [](MainWindow& w, const std::function<void(QWidget*)>& act) {
           InsideModal([&] { w.OnCommand(kCmdOptions); },
                       [&](QWidget* modal) {
                         auto* options = qobject_cast<OptionsDialog*>(modal);
                         QVERIFY(options != nullptr);
                         // The key goes to a check box, not to the dialog, so the context has to
                         // be found from a control inside the window.
                         act(options->ValidateBox());
                       });
         },
         131211, "options.html"},
        {"Processing window",
         [](MainWindow& w, const std::function<void(QWidget*)>& act) {
           // This window is not modal and needs no job here: it is shown directly, gets its key
           // and is hidden again.
           ProcessingWindow* processing = w.Host().Processing();
           processing->show();
           act(processing->StopButton());
           processing->hide();
         },
         131203, "processing.html"},
    };
    for (const Case& c : cases) {
      auto window = MakeWindow();
      // These start at values that match no case, so a viewer that never appears fails the checks
      // below. The results are carried out of the lambda because a QVERIFY in there would end only
      // the lambda and not the test.
      int context = -1;
      QString file;
      bool viewerUsable = false;
      c.inWindow(*window, [&](QWidget* target) {
        pressF1(target);
        HelpViewer* viewer = HelpViewer::Existing();
        if (viewer == nullptr) return;
        context = viewer->Context();
        file = TopicFile();
        // Usable while a modal dialog is up: it stands as that dialog's window.
        viewerUsable =
            viewer->isVisible() && (QApplication::activeModalWidget() == nullptr ||
                                    viewer->parentWidget() == QApplication::activeModalWidget());
      });
      QVERIFY2(context == c.context,
               qPrintable(QStringLiteral("%1: context %2").arg(c.window).arg(context)));
      QVERIFY2(file == QLatin1String(c.file),
               qPrintable(QStringLiteral("%1: topic %2").arg(c.window, file)));
      QVERIFY2(viewerUsable, c.window);
      // Once the dialog has gone, the viewer is still there, beside the main window.
      QVERIFY2(HelpViewer::Existing() != nullptr && HelpViewer::Existing()->isVisible(), c.window);
      // For the About box and the Options dialog the viewer's parent was the dialog a moment ago,
      // as `viewerUsable` demanded. It must have been handed to the main window since, because Qt
      // destroys children along with their parent.
      QVERIFY2(HelpViewer::Existing()->parentWidget() == window.get(), c.window);
    }
  }

  void theViewerWorksWhileAModalDialogIsUp() {
    auto window = MakeWindow();
    QString afterBack;
    InsideModal([&] { window->OnCommand(kCmdAbout); },
                [&](QWidget* modal) {
                  QTest::keyClick(modal, Qt::Key_F1);
                  HelpViewer* viewer = HelpViewer::Existing();
                  QVERIFY(viewer != nullptr);
                  // The clicks below go to the viewer's native window, so it has to be on the
                  // screen first.
                  QVERIFY(QTest::qWaitForWindowExposed(viewer));
                  QListWidget* contents = viewer->Contents();
                  const QList<QListWidgetItem*> reports =
                      contents->findItems(QStringLiteral("Reports"), Qt::MatchExactly);
                  QCOMPARE(reports.size(), 1);
                  // Clicks through the window system, which drops them on a blocked window.
                  auto click = [viewer](QWidget* widget, QPoint at) {
                    // A click on a window takes a position in that window, so the point is mapped
                    // from the widget's own coordinates first.
                    QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, {},
                                      widget->mapTo(viewer, at));
                  };
                  // visualItemRect() gives viewport coordinates, which is why the viewport is
                  // passed and not the list, whose frame would shift the point.
                  click(contents->viewport(), contents->visualItemRect(reports.front()).center());
                  QCOMPARE(TopicFile(), QStringLiteral("reports.html"));
                  // F1 opened about.html and the click on the list went to reports.html, so one
                  // step back must give about.html again.
                  click(viewer->BackButton(), viewer->BackButton()->rect().center());
                  afterBack = TopicFile();
                });
    QCOMPARE(afterBack, QStringLiteral("about.html"));
  }

  // F1 in a dialog opens the viewer beside the main window, not over the dialog the
  // user is working in.
  void theViewerOpensBesideTheMainWindow() {
    auto window = MakeWindow();
    // Both rectangles are taken while the dialog is up and compared after it has closed, where a
    // failed check ends the test itself.
    QRect dialog;
    QRect viewer;
    InsideModal([&] { window->OnCommand(kCmdOptions); },
                [&](QWidget* modal) {
                  QVERIFY(QTest::qWaitForWindowExposed(modal));
                  QTest::keyClick(modal, Qt::Key_F1);
                  HelpViewer* help = HelpViewer::Existing();
                  QVERIFY(help != nullptr);
                  QVERIFY(QTest::qWaitForWindowExposed(help));
                  // The window manager frames it a moment later.
                  QTRY_VERIFY(help->frameGeometry() != help->geometry());
                  dialog = modal->frameGeometry();
                  viewer = help->frameGeometry();
                });
    const QRect main = window->frameGeometry();
    const auto text = [](const QRect& r) {
      return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QVERIFY2(
        !viewer.intersects(dialog),
        qPrintable(QStringLiteral("viewer %1 over dialog %2").arg(text(viewer), text(dialog))));
    // Only the viewer's centre has to lie to the left or right of the main window; some overlap is
    // allowed. With a main window from x 0 to 599, a viewer 400 wide at x 500 has its centre at
    // 699 and passes, though 100 pixels overlap.
    QVERIFY2(
        viewer.center().x() < main.left() || viewer.center().x() > main.right(),
        qPrintable(QStringLiteral("viewer %1 over main window %2").arg(text(viewer), text(main))));
  }

  void f1WithShiftCtrlOrAltOpensNothing() {
    for (const Qt::KeyboardModifier modifier :
         {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
      auto window = MakeWindow();
      QTest::keyClick(window->TableView(), Qt::Key_F1, modifier);
      // The message gives the modifier in hexadecimal, so Shift shows as 2000000.
      QVERIFY2(HelpViewer::Existing() == nullptr, qPrintable(QString::number(modifier, 16)));
      // The same key again inside a modal dialog, which must be as deaf to it as the main window.
      InsideModal([&] { window->OnCommand(kCmdAbout); },
                  [&](QWidget* modal) { QTest::keyClick(modal, Qt::Key_F1, modifier); });
      QVERIFY2(HelpViewer::Existing() == nullptr, qPrintable(QString::number(modifier, 16)));
    }
  }

  void oneViewerWithBackForwardAndContents() {
    auto window = MakeWindow();
    window->OnCommand(kCmdHtmlHelp);
    HelpViewer* viewer = HelpViewer::Existing();
    QVERIFY(viewer != nullptr);
    // The first topic must not leave an empty page behind it in the history, or Back would be
    // enabled here.
    QVERIFY(!viewer->BackButton()->isEnabled());
    QCOMPARE(viewer->Contents()->currentItem()->text(), QStringLiteral("The main window"));
    QStringList titles;
    for (int row = 0; row < viewer->Contents()->count(); ++row) {
      titles << viewer->Contents()->item(row)->text();
    }
    // A topic added to or taken from the contents changes this number, and the first title is
    // checked with it.
    QCOMPARE(titles.size(), 14);
    QCOMPARE(titles.front(), QStringLiteral("Welcome to Quorvel"));

    // A link in the page, then back and forward.
    viewer->Browser()->setSource(QUrl(QStringLiteral("command-line.html")));
    QCOMPARE(TopicFile(), QStringLiteral("command-line.html"));
    // The selected entry has to follow the page shown, also when the move came from the browser
    // and not from the list.
    QCOMPARE(viewer->Contents()->currentItem()->text(),
             QStringLiteral("The command line: quorvel-count"));
    // Checks text of the page itself, since the address could be right with nothing loaded.
    QVERIFY(viewer->Browser()->toPlainText().contains(QStringLiteral("128+N")));
    QVERIFY(viewer->BackButton()->isEnabled());
    QTest::mouseClick(viewer->BackButton(), Qt::LeftButton);
    QCOMPARE(TopicFile(), QStringLiteral("main-window.html"));
    QVERIFY(viewer->ForwardButton()->isEnabled());
    QTest::mouseClick(viewer->ForwardButton(), Qt::LeftButton);
    QCOMPARE(TopicFile(), QStringLiteral("command-line.html"));

    // Asking again brings up the same viewer at the asked topic.
    window->OnCommand(kCmdHtmlHelp);
    QCOMPARE(HelpViewer::Existing(), viewer);
    QCOMPARE(TopicFile(), QStringLiteral("main-window.html"));
    // Closing may only hide the viewer: the F1 that follows must bring back the same object, not a
    // new one.
    viewer->close();
    QTest::keyClick(window->TableView(), Qt::Key_F1);
    QCOMPARE(HelpViewer::Existing(), viewer);
    QVERIFY(viewer->isVisible());
    // topLevelWidgets() lists hidden windows too, so a second viewer that was never shown would
    // also be counted.
    int viewers = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      viewers += w->inherits("quorvel::HelpViewer");
    QCOMPARE(viewers, 1);
  }

  void missingFolderOrTopicShowsTheViewersOwnMessage() {
    QTemporaryDir help;
    const QString empty = help.filePath(QStringLiteral("empty"));
    const QString partial = help.filePath(QStringLiteral("partial"));
    QDir().mkpath(empty);
    QDir().mkpath(partial);
    // Each line holds a context number or "-", a file and a title. Here 131172 has its file,
    // 131211 names a file that is never written, and 131174 is not listed at all. About therefore
    // works, Options finds its entry but no page, and the main window finds no entry.
    WriteAll(partial + QStringLiteral("/contents.txt"),
             "- index.html Start\n131172 about.html About\n131211 gone.html Options\n");
    WriteAll(partial + QStringLiteral("/index.html"), "<html><body>start</body></html>");
    WriteAll(partial + QStringLiteral("/about.html"), "<html><body>about</body></html>");
    struct Case {
      QStringList folders;
      int command;  // 0: F1 in the About box
      // Part of the message that must show; empty means that no message may show.
      QString expected;
    };
    const std::vector<Case> cases{
        {{empty, help.filePath(QStringLiteral("missing"))},
         kCmdHtmlHelp,
         QStringLiteral("Help is not available")},
        {{partial},
         kCmdHtmlHelp,
         QStringLiteral("There is no help topic for context number 131174")},
        {{partial}, kCmdOptions, QStringLiteral("is listed but its file")},
        {{empty, partial}, 0, QString()},  // the second folder serves
    };
    for (const Case& c : cases) {
      auto window = MakeWindow();
      // The override is a list held by reference and changed in place. It has to be set before the
      // request below, which is what brings up the viewer.
      HelpViewer::FolderOverride() = c.folders;
      if (c.command == kCmdHtmlHelp) {
        window->OnCommand(kCmdHtmlHelp);
      } else {
        InsideModal([&] { window->OnCommand(c.command == 0 ? kCmdAbout : c.command); },
                    [&](QWidget* modal) { QTest::keyClick(modal, Qt::Key_F1); });
      }
      HelpViewer* viewer = HelpViewer::Existing();
      QVERIFY(viewer != nullptr);
      QVERIFY(viewer->isVisible());
      // Every message contains an empty text, so the first condition alone would pass any message
      // in the last case. The second one demands that the message is empty exactly when none is
      // expected.
      QVERIFY2(viewer->Message().contains(c.expected) &&
                   (c.expected.isEmpty() == viewer->Message().isEmpty()),
               qPrintable(viewer->Message()));
      // This text stands only in the page written above, so it shows that the second folder was
      // used once the first had nothing to offer.
      if (c.command == 0) QCOMPARE(viewer->Browser()->toPlainText(), QStringLiteral("about"));
      if (c.expected.startsWith(QStringLiteral("Help is not"))) {
        // The message has to say where it looked, and with no contents file the list stays empty.
        QVERIFY2(viewer->Message().contains(empty), qPrintable(viewer->Message()));
        QCOMPARE(viewer->Contents()->count(), 0);
      }
      QVERIFY(dialogs_->requests.empty());  // no message box of the program's own
    }
  }

  void websiteOpensThroughTheLinkWithoutAColourChange() {
    auto window = MakeWindow();
    QStringList errors;
    // Takes the place of the link's own error display, so a failure is collected here and can be
    // checked.
    window->WebLink()->showError = [&](const QString& text) { errors << text; };
    window->OnCommand(kCmdWebsite);
    // Until the stand-in has written its whole line.
    QTRY_VERIFY(XdgLog().find('\n') != std::string::npos);
    QCOMPARE(QString::fromStdString(XdgLog()).trimmed(),
             QString::fromUtf8(kMakerWebSite.data(), kMakerWebSite.size()));
    QVERIFY(!window->WebLink()->Visited());
    QCOMPARE(window->WebLink()->CurrentColor(), LinkLabel::kLinkColor);

    // Nothing opens it: no message, no beep box, no colour change either.
    QFile::remove(xdgLog_);
    test::SetFakeXdgOpenExit(dir_.path(), 3);
    window->OnCommand(kCmdWebsite);
    QTRY_VERIFY(XdgLog().find('\n') != std::string::npos);
    QTest::qWait(200);  // the opener's end has been heard
    // Put back before the checks, since a failing check leaves the test at once and cleanup() does
    // not reset the code.
    test::SetFakeXdgOpenExit(dir_.path(), 0);
    QVERIFY(errors.isEmpty());
    QVERIFY(dialogs_->requests.empty());
    QCOMPARE(window->WebLink()->CurrentColor(), LinkLabel::kLinkColor);
  }

  // Tab reaches the window's web link and the About box's links; Enter or Space opens
  // the focused one, and the focus shows.
  void linksAreReachedAndOpenedFromTheKeyboard() {
    auto window = MakeWindow();
    const QString site = QString::fromUtf8(kMakerWebSite.data(), kMakerWebSite.size());
    window->PagesBox()->setFocus();
    QTRY_VERIFY(window->PagesBox()->hasFocus());
    // Taken before the link gets the focus, to compare with its picture afterwards.
    const QImage unfocused = window->WebLink()->grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->WebLink()));
    QVERIFY2(window->WebLink()->grab().toImage() != unfocused,
             "the focused link looks as it did without the focus");
    QTest::keyClick(window->WebLink(), Qt::Key_Return);
    QTRY_VERIFY(XdgLog().find('\n') != std::string::npos);
    QCOMPARE(QString::fromStdString(XdgLog()).trimmed(), site);
    // The About box part waits for exactly two lines; the one from the Return key above would make
    // it three.
    QFile::remove(xdgLog_);
    QString opened;
    InsideModal([&] { window->OnCommand(kCmdAbout); },
                [&](QWidget* modal) {
                  auto* about = qobject_cast<AboutBox*>(modal);
                  QVERIFY(about != nullptr);
                  // Focus and Tab work only in the active window, so the box has to be active
                  // before its button is given the focus.
                  QVERIFY(QTest::qWaitForWindowActive(about));
                  auto* ok = about->findChild<QPushButton*>();
                  QVERIFY(ok != nullptr);
                  ok->setFocus();
                  QTRY_VERIFY(ok->hasFocus());
                  QTest::keyClick(ok, Qt::Key_Tab);
                  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(about->WebLink()));
                  QTest::keyClick(about->WebLink(), Qt::Key_Space);
                  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(about->MailLink()));
                  // The Enter key of the number pad is another key code than Return, so both are
                  // tried in this test.
                  QTest::keyClick(about->MailLink(), Qt::Key_Enter, Qt::KeypadModifier);
                  QTRY_COMPARE(QString::fromStdString(XdgLog()).count(QLatin1Char('\n')), 2);
                  opened = QString::fromStdString(XdgLog());
                });
    const QStringList lines = opened.trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), qsizetype{2});
    QCOMPARE(lines[0], site);
    QVERIFY2(lines[1].startsWith(QStringLiteral("mailto:")), qPrintable(lines[1]));
  }

  // The help names every menu command, every option of the Options dialog and every key of
  // setup.ini, and no longer says what the program does not do.
  void theHelpNamesEveryCommandOptionAndKey() {
    // The pages are read from the source folder and joined, so a name may stand on any page.
    QString help;
    for (const QFileInfo& page : QDir(QStringLiteral(QUORVEL_HELP_SOURCE))
                                     .entryInfoList({QStringLiteral("*.html")}, QDir::Files)) {
      QFile file(page.filePath());
      QVERIFY(file.open(QIODevice::ReadOnly));
      help += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
    }
    // As a reader sees it: no tags, one blank between words, entities read.
    help.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    // The order matters. Tags go first, or a decoded "<" could be taken for the start of one. The
    // ampersand comes last, so that "&amp;lt;" ends as the text "&lt;" and not as "<".
    help.replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    help = help.simplified();
    QStringList missing;
    // Strips what a menu text carries besides its name: the shortcut after the tab, the mnemonic
    // "&" and the closing dots. "&Open...\tCtrl+O" would be looked up as "Open". Names not found
    // are collected, so one run reports them all.
    const auto named = [&](QString text, const QString& what) {
      text = text.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')).simplified();
      if (text.endsWith(QStringLiteral("..."))) text.chop(3);
      if (!help.contains(text)) missing << what + QStringLiteral(" \"") + text + QLatin1Char('"');
    };
    auto window = MakeWindow();
    int commands = 0;
    for (QAction* menu : window->menuBar()->actions()) {
      if (menu->menu() == nullptr) continue;
      named(menu->text(), QStringLiteral("menu"));
      // Goes one level deep: an entry that opens a submenu counts as one command, and the items
      // below it are not visited.
      for (QAction* item : menu->menu()->actions()) {
        if (item->isSeparator()) continue;
        ++commands;
        named(item->text(), QStringLiteral("command"));
      }
    }
    // Without a lower limit, an empty menu bar would pass with nothing checked.
    QVERIFY2(commands >= 30, qPrintable(QString::number(commands)));
    Settings settings;
    // The dialog is only built to read its check boxes and is never shown, so a host without a
    // window and with an empty callback is enough.
    QtHost host(nullptr, [](bool, DialogData&) {});
    OptionsDialog options(settings, host, nullptr);
    for (QCheckBox* box : options.findChildren<QCheckBox*>()) {
      named(box->text(), QStringLiteral("option"));
    }
    // Every key the file can hold: each option set away from its default.
    Settings everything;
    everything.m_bValidate = everything.m_bAutoRemove = everything.m_bAutoClearBulk = 1;
    everything.m_bReadSizes = everything.m_bCheckColour = 1;
    everything.m_bRememberCounts = 0;
    for (const QString& line :
         QString::fromStdString(everything.Serialize()).split(QStringLiteral("\r\n"))) {
      // The key is the part before the first semicolon. The split leaves an empty piece after the
      // last line end, which is skipped.
      if (!line.isEmpty()) named(line.section(QLatin1Char(';'), 0, 0), QStringLiteral("key"));
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    // Phrases that must not stand in the help, since they describe what the program does not do.
    for (const char* untrue :
         {"Close, Escape and Enter end the program", "Escape, Enter end the program",
          "clears the page count and status"}) {
      QVERIFY2(!help.contains(QString::fromUtf8(untrue)), untrue);
    }
  }

  void bugReportMailReachesTheMailProgram() {
    auto window = MakeWindow();
    QTemporaryDir facts;
    // With its own files and fixed numbers in place of the machine's, the mail reads the same
    // wherever the test runs.
    SystemSources sources;
    const QString cpuinfo = facts.filePath(QStringLiteral("cpuinfo"));
    // The "&" and "#" have a meaning of their own in an address, so they show whether the values
    // are escaped.
    WriteAll(cpuinfo, "vendor_id\t: Tom & Jerry #1\ncpu family\t: 6\ncpu MHz\t\t: 2400.0\n");
    const QString osRelease = facts.filePath(QStringLiteral("os-release"));
    // A lone 0xE9 byte is "é" in Latin-1 and not valid UTF-8, so it can arrive as %E9 only if the
    // byte was passed on unchanged. The "%" must not be taken for the start of an escape.
    WriteAll(osRelease, "PRETTY_NAME=\"Caf\xe9 50% Linux\"\n");
    sources.cpuinfoPath = cpuinfo.toStdString();
    sources.osReleasePaths = {osRelease.toStdString()};
    sources.processors = 4;
    sources.kernel = KernelFacts{"Linux", "6.1.0", "#1 SMP", "x86_64"};
    window->Controller().BugReport().SetSources(sources);

    window->ActionFor(kCmdEmailBug)->trigger();
    // Until the stand-in has written its whole line.
    QTRY_VERIFY(XdgLog().find('\n') != std::string::npos);
    const std::string received = XdgLog();
    // Built from the same sources and by the same code as the mail, so this comparison alone would
    // not notice a mistake in the escaping. The two written-out texts below are there for that.
    CSystemInfo expectedFacts(sources);
    expectedFacts.Collect();
    std::string expected =
        BugReportAddress(std::string(kSupportMailbox), ProductVersion(), expectedFacts);
    // The address in the form Qt hands it on: the fixed texts' blanks encoded, as an
    // address needs them, and every escape in capitals ("%0d" is "%0D").
    for (size_t at = expected.find(' '); at != std::string::npos; at = expected.find(' ')) {
      expected.replace(at, 1, "%20");
    }
    for (size_t at = expected.find("%0d"); at != std::string::npos; at = expected.find("%0d")) {
      // The search tells capitals from small letters, so a replaced escape is not found again and
      // the loop ends.
      expected.replace(at, 3, "%0D");
    }
    QCOMPARE(QString::fromLatin1(received), QString::fromLatin1(expected + "\n"));
    // "Tom & Jerry #1" with its blanks as %20, "&" as %26 and "#" as %23. A bare "&" would end the
    // body field of the address and a bare "#" would start a fragment.
    QVERIFY(received.find("CPU%20Manufacturer%20:%20Tom%20%26%20Jerry%20%231%0D") !=
            std::string::npos);
    // The "%" after 50 becomes %25, so decoding gives the sign back.
    QVERIFY(received.find("Operating%20System%20:%20Caf%E9%2050%25%20Linux%0D") !=
            std::string::npos);
    QVERIFY(dialogs_->requests.empty());
  }

  // With QUORVEL_HELP_SCREENSHOTS set to a folder, the viewer at the topics about the
  // window, its menus and settings, as the screen shows them (for people to look at).
  void cleanupTestCase() {
    const QByteArray folder = qgetenv("QUORVEL_HELP_SCREENSHOTS");
    if (folder.isEmpty()) return;
    HelpViewer::FolderOverride() = {QStringLiteral(QUORVEL_HELP_SOURCE)};
    auto window = MakeWindow();
    for (const char* topic : {"main-window", "menus", "options", "setup-ini", "summary"}) {
      // The same viewer serves every topic; only its page changes between the pictures.
      HelpViewer* viewer = HelpViewer::Instance(window.get());
      viewer->Browser()->setSource(QUrl::fromLocalFile(QStringLiteral(QUORVEL_HELP_SOURCE "/") +
                                                       QString::fromUtf8(topic) +
                                                       QStringLiteral(".html")));
      viewer->setGeometry(10, 40, 900, 960);
      viewer->show();
      viewer->raise();
      QVERIFY(QTest::qWaitForWindowExposed(viewer));
      QTest::qWait(300);  // a picture for people: the window manager draws the frame
      // Photographs the whole screen with ImageMagick's `import` and waits for it to end, so the
      // page cannot change before the picture is taken. The result is not looked at: a machine
      // without the program gets no pictures, but the test does not fail.
      QProcess::execute(QStringLiteral("import"),
                        {QStringLiteral("-window"), QStringLiteral("root"),
                         QString::fromLocal8Bit(folder) + QStringLiteral("/help-") +
                             QString::fromUtf8(topic) + QStringLiteral(".png")});
    }
    // cleanup() runs after test functions and not after this one, so the override is cleared here.
    HelpViewer::FolderOverride().clear();
  }
};

// Supplies main() with a QApplication, which the widgets need. The moc file has to be included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(HelpTest)
#include "HelpTest.moc"
